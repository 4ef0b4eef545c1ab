#pragma once

// PlaceList: elements in the order added, each in a place of one vector,
// for collections that only add at the end (the hashed keyed ones). It
// stands where a std::list would, without a node per element: an iterator
// is the list and a place, and stays on its element while others are
// added or removed. A removed element leaves a hole (its place is reset
// to Element{}); holes at the end are dropped at once, the others stay
// until closeUp, which the owner calls when wantsClosing() and which
// gives each old place its new one, so the owner can renumber what it
// keeps of places. An element's address lasts until the list next changes
// (the vector grows or closes up). Elements must be default-constructible.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvt::detail {

template <class Element> class PlaceList {
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  template <bool Const> class Iter {
    using Owner = std::conditional_t<Const, const PlaceList, PlaceList>;

  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Element *, Element *>;
    using reference = std::conditional_t<Const, const Element &, Element &>;

    Iter() = default;
    Iter(Owner *list, std::size_t place) : list_(list), place_(place) {}
    template <bool C = Const>
      requires C
    Iter(const Iter<false> &other) : list_(other.list_), place_(other.place_) {}  // NOLINT: as a list's iterator

    reference operator*() const { return list_->items_[place_]; }
    pointer operator->() const { return &list_->items_[place_]; }
    Iter &operator++() {
      place_ = list_->nextFrom(place_ + 1);
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++*this;
      return was;
    }
    // From the end: the last element.
    Iter &operator--() {
      std::size_t p = place_ == kNone ? list_->items_.size() : place_;
      do --p;
      while (list_->isHole(p));
      place_ = p;
      return *this;
    }
    Iter operator--(int) {
      Iter was = *this;
      --*this;
      return was;
    }
    bool operator==(const Iter &other) const { return place_ == other.place_ && list_ == other.list_; }

    std::size_t place() const { return place_; }

  private:
    friend class Iter<!Const>;
    Owner *list_ = nullptr;
    std::size_t place_ = kNone;  // kNone: the end
  };

public:
  using value_type = Element;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return {this, head_}; }
  iterator end() { return {this, kNone}; }
  const_iterator begin() const { return {this, head_}; }
  const_iterator end() const { return {this, kNone}; }
  iterator at(std::size_t place) { return {this, place}; }

  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  Element &front() { return items_[head_]; }
  const Element &front() const { return items_[head_]; }
  Element &back() { return items_.back(); }  // the last place is never a hole
  const Element &back() const { return items_.back(); }

  // Adds at the end; where is end() (the only place a PlaceList adds).
  iterator insert(const_iterator /*where*/, const Element &element) {
    items_.push_back(element);
    const std::size_t place = items_.size() - 1;
    if (live_++ == 0) head_ = place;
    return {this, place};
  }
  void erase(const_iterator position) {
    const std::size_t place = position.place();
    const bool last = place + 1 == items_.size();
    if (!last) markHole(place);  // first: the one step that may fail
    items_[place] = Element{};
    --live_;
    if (last) {
      items_.pop_back();
      while (!items_.empty() && isHole(items_.size() - 1)) {
        clearHole(items_.size() - 1);
        items_.pop_back();
      }
    }
    if (live_ == 0) {
      clear();
    } else if (place == head_) {
      head_ = nextFrom(place + 1);
    }
  }
  void clear() {
    items_.clear();
    holes_.clear();
    live_ = 0;
    head_ = kNone;
  }
  void reserve(std::size_t n) { items_.reserve(n); }
  // Makes room to mark any place a hole, so that erase then allocates
  // nothing: an owner that updates what it keeps of places before it
  // erases calls this first, and a failure leaves both as they were.
  void makeRoomForHoles() {
    const std::size_t words = (items_.size() + 63) / 64;
    if (holes_.size() < words) holes_.resize(words);
  }
  // The same for erasing one element: none for the last place.
  void makeRoomForHole(const_iterator position) {
    if (position.place() + 1 < items_.size()) makeRoomForHoles();
  }

  // True when the holes outnumber the elements (and are more than a few):
  // closing up then costs no more than the removals that made them.
  bool wantsClosing() const { return items_.size() - live_ > std::max<std::size_t>(live_, 16); }
  // Moves the elements over the holes, in order; the result gives each old
  // place of an element its new place.
  std::vector<std::size_t> closeUp() {
    std::vector<std::size_t> to(items_.size(), kNone);
    std::size_t next = 0;
    for (std::size_t p = 0; p < items_.size(); ++p) {
      if (isHole(p)) continue;
      if (p != next) items_[next] = std::move(items_[p]);
      to[p] = next++;
    }
    items_.resize(next);
    if (items_.capacity() > 2 * next + 16) items_.shrink_to_fit();
    holes_.clear();
    head_ = next ? 0 : kNone;
    return to;
  }

private:
  bool isHole(std::size_t p) const { return p / 64 < holes_.size() && (holes_[p / 64] >> (p % 64) & 1); }
  void markHole(std::size_t p) {
    makeRoomForHoles();
    holes_[p / 64] |= std::uint64_t{1} << (p % 64);
  }
  void clearHole(std::size_t p) { holes_[p / 64] &= ~(std::uint64_t{1} << (p % 64)); }
  // The first element at or after place p, or kNone.
  std::size_t nextFrom(std::size_t p) const {
    while (p < items_.size() && isHole(p)) ++p;
    return p < items_.size() ? p : kNone;
  }

  std::vector<Element> items_;
  std::vector<std::uint64_t> holes_;  // a bit a place; none made until the first hole
  std::size_t live_ = 0;
  std::size_t head_ = kNone;  // the first element's place
};

}  // namespace kvt::detail
