#pragma once

// IQueue: first in, first out.

#include "platform/base/icollection.h"

template <class Element> class IQueue : public ICollection<Element> {
public:
  IQueue() = default;
  explicit IQueue(unsigned long sizeHint) { (void)sizeHint; }  // a hint only

  void add(const Element &element) { this->items_.push_back(element); }
  void enqueue(const Element &element) { add(element); }
  // Takes the oldest element out; throws IInvalidRequest when empty.
  Element dequeue() {
    this->checkNotEmpty();
    Element element = std::move(this->items_.front());
    this->erase(this->items_.begin());
    return element;
  }
  void dequeue(Element &element) { element = dequeue(); }
  void removeFirst() {
    this->checkNotEmpty();
    this->erase(this->items_.begin());
  }
};
