/*
 * Keeps a column's text and store functions together with its display settings. The setters for
 * heading, alignment, separators and width save the value first and then call changed, which tells
 * the host, if there is one, to look again. The heading is guarded by a mutex and the other
 * changeable settings are atomics, so they can be read from another thread.
 */
#include "platform/ui/icontainercolumn.h"

#include "platform/ui/icnrcolumnhost.h"
#include "platform/ui/icnrobj.h"

// The empty store function means that enableDataUpdate can never make this column writeable.
IContainerColumn::IContainerColumn(TextFn text, const IString &heading, DataStyle style, Alignment alignment)
    : IContainerColumn(std::move(text), StoreFn(), heading, style, alignment)
{
}

IContainerColumn::IContainerColumn(TextFn text, StoreFn store, const IString &heading, DataStyle style,
                                   Alignment alignment)
    : text_(std::move(text)), store_(std::move(store)), style_(style), alignment_(alignment), heading_(heading)
{
}

IContainerColumn::~IContainerColumn()
{
  // The container does not own the column, so the host has to let go of its pointer before the
  // column is gone.
  if (kvt::ui::CnrColumnHost *host = host_.load())
    host->releaseColumn(this);
}

IContainerColumn::TextFn IContainerColumn::iconText()
{
  return [](const ICnrObj &object) { return object.iconText(); };
}

IContainerColumn::StoreFn IContainerColumn::storeIconText()
{
  return [](ICnrObj &object, const IString &text) { object.setIconText(text); };
}

IString IContainerColumn::dataAsString(const ICnrObj *object) const
{
  // Calling an empty std::function would throw, so a column without a text function shows an empty
  // text.
  if (!object || !text_)
    return IString();
  return text_(*object);
}

IContainerColumn &IContainerColumn::setAlignment(Alignment alignment)
{
  alignment_ = alignment;
  changed();
  return *this;
}

IString IContainerColumn::heading() const
{
  std::lock_guard guard(mutex_);
  return heading_;
}

IContainerColumn &IContainerColumn::setHeadingText(const IString &heading)
{
  {
    // The lock ends before changed is called: a host that reads heading() in response would
    // otherwise lock the same mutex twice.
    std::lock_guard guard(mutex_);
    heading_ = heading;
  }
  changed();
  return *this;
}

IContainerColumn &IContainerColumn::showSeparators(Separators separators)
{
  // Separators are bits that add up: showing vertical (2) beside horizontal (1) gives 3, and
  // hiding horizontal again leaves 2.
  separators_ |= static_cast<unsigned>(separators);
  changed();
  return *this;
}

IContainerColumn &IContainerColumn::hideSeparators(Separators separators)
{
  separators_ &= ~static_cast<unsigned>(separators);
  changed();
  return *this;
}

IContainerColumn &IContainerColumn::setDisplayWidth(unsigned long width)
{
  width_ = width;
  changed();
  return *this;
}

IContainerColumn &IContainerColumn::enableDataUpdate(bool enable)
{
  // A request to enable is quietly dropped without a store function; isWriteable tells the
  // outcome.
  writeable_ = enable && static_cast<bool>(store_);
  return *this;
}

void IContainerColumn::storeText(ICnrObj &object, const IString &text) const
{
  if (store_)
    store_(object, text);
}

void IContainerColumn::changed()
{
  if (kvt::ui::CnrColumnHost *host = host_.load())
    host->columnChanged(this);
}

ICnrCtl *IContainerColumn::container() const
{
  // Loaded once, so the null test and the call use the same pointer.
  kvt::ui::CnrColumnHost *host = host_.load();
  return host ? host->hostControl() : nullptr;
}
