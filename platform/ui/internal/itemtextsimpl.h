// The members of ItemTexts, for the .cpp files that instantiate it.
#pragma once

#include "platform/ui/internal/itemlist.h"
#include "platform/ui/itemtexts.h"

#include <utility>

namespace kvt::ui {

// Takes over the list; the members below forward to it without checking for null, so it must be
// given one.
template <class Box>
ItemTexts<Box>::ItemTexts(std::unique_ptr<ItemList> items) : items_(std::move(items))
{
}

// Defined here because unique_ptr needs the complete ItemList type to delete it.
template <class Box>
ItemTexts<Box>::~ItemTexts() = default;

template <class Box>
unsigned long ItemTexts<Box>::addAsLast(const IString &text)
{
  return items_->append(text);
}

template <class Box>
unsigned long ItemTexts<Box>::addAsFirst(const IString &text)
{
  return items_->insert(0, text);
}

template <class Box>
unsigned long ItemTexts<Box>::add(unsigned long index, const IString &text)
{
  return items_->insert(index, text);
}

template <class Box>
Box &ItemTexts<Box>::remove(unsigned long index)
{
  // The list's success result is dropped, so the caller is not told whether an item was removed.
  items_->remove(index);
  // Valid only because Box itself derives from ItemTexts<Box>; returning it lets calls be chained.
  return static_cast<Box &>(*this);
}

template <class Box>
Box &ItemTexts<Box>::removeAll()
{
  items_->removeAll();
  return static_cast<Box &>(*this);
}

template <class Box>
Box &ItemTexts<Box>::setItemText(unsigned long index, const IString &text)
{
  items_->setText(index, text);
  return static_cast<Box &>(*this);
}

template <class Box>
unsigned long ItemTexts<Box>::count() const
{
  return items_->count();
}

template <class Box>
IString ItemTexts<Box>::itemText(unsigned long index) const
{
  return items_->text(index);
}

template <class Box>
unsigned long ItemTexts<Box>::locateText(const IString &text, bool caseSensitive, unsigned long start) const
{
  // The list takes start before caseSensitive, the reverse of this function; the final false turns
  // prefix matching off.
  unsigned long at = items_->locate(text, start, caseSensitive, false);
  // Translates the list's marker for no match into the one Box defines.
  return at == ItemList::notFound ? Box::notFound : at;
}

} // namespace kvt::ui
