#include "platform/ui/icnrobj.h"

#include "platform/ui/icnrstore.h"

#include <mutex>

using kvt::ui::CnrStore;

ICnrObj::ICnrObj() = default;

ICnrObj::ICnrObj(const IString &iconText) : iconText_(iconText) {}

ICnrObj::ICnrObj(const ICnrObj &other) : IBase(other)
{
  std::lock_guard guard(CnrStore::lock());
  iconText_ = other.iconText_;
  writeable_ = other.writeable_;
}

ICnrObj &ICnrObj::operator=(const ICnrObj &other)
{
  if (this != &other) {
    std::lock_guard guard(CnrStore::lock());
    iconText_ = other.iconText_;
    writeable_ = other.writeable_;
  }
  return *this;
}

ICnrObj::~ICnrObj()
{
  CnrStore::removeFromAll(this);
}

IString ICnrObj::iconText() const
{
  std::lock_guard guard(CnrStore::lock());
  return iconText_;
}

ICnrObj &ICnrObj::setIconText(const IString &text)
{
  std::lock_guard guard(CnrStore::lock());
  iconText_ = text;
  return *this;
}

ICnrObj &ICnrObj::enableDataUpdate(bool enable)
{
  std::lock_guard guard(CnrStore::lock());
  writeable_ = enable;
  return *this;
}

bool ICnrObj::isWriteable() const
{
  std::lock_guard guard(CnrStore::lock());
  return writeable_;
}

ICnrObj *ICnrObj::objectCopy()
{
  return new ICnrObj(*this);
}

void ICnrObj::handleCursoredChange(ICnrCtl *, Boolean) {}

void ICnrObj::handleSelectedChange(ICnrCtl *, Boolean) {}

unsigned long ICnrObj::containerCount() const
{
  std::lock_guard guard(CnrStore::lock());
  return static_cast<unsigned long>(stores_.size());
}
