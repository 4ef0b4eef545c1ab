/*
 * Keeps an object's icon text, write flag and list of holding stores under one lock that the
 * stores share. Setters and getters take that lock briefly, and it isn't recursive, so code
 * already holding it must use iconTextLocked() instead of iconText(). A dying object calls the
 * registered removal function, which has the stores drop it.
 */
#include "platform/ui/icnrobj.h"

#include <algorithm>
#include <atomic>

namespace kvt::ui {

namespace {
std::atomic<CnrRemoval> removalFn{nullptr};
} // namespace

std::mutex &cnrLock()
{
  // Being local, the mutex is built on first use, so calls made while other static objects are
  // constructed find it ready.
  static std::mutex mutex;
  return mutex;
}

void setCnrRemoval(CnrRemoval removal)
{
  removalFn = removal;
}

} // namespace kvt::ui

using kvt::ui::cnrLock;

ICnrObj::ICnrObj() = default;

ICnrObj::ICnrObj(const IString &iconText)
    : iconText_(iconText.size() == 0 ? nullptr : std::make_unique<IString>(iconText))
{
}

ICnrObj::ICnrObj(const ICnrObj &other) : IBase(other)
{
  std::lock_guard guard(cnrLock());
  if (other.iconText_) iconText_ = std::make_unique<IString>(*other.iconText_);
  writeable_ = other.writeable_;
}

ICnrObj &ICnrObj::operator=(const ICnrObj &other)
{
  if (this != &other) {
    std::lock_guard guard(cnrLock());
    iconText_ = other.iconText_ ? std::make_unique<IString>(*other.iconText_) : nullptr;
    writeable_ = other.writeable_;
  }
  return *this;
}

// The removal takes the lock itself, so an object must not be deleted with the lock held. It runs
// before the members go, while stores_ can still be read.
ICnrObj::~ICnrObj()
{
  if (kvt::ui::CnrRemoval removal = kvt::ui::removalFn.load())
    removal(this);
}

IString ICnrObj::iconText() const
{
  std::lock_guard guard(cnrLock());
  return iconTextLocked();
}

ICnrObj &ICnrObj::setIconText(const IString &text)
{
  std::lock_guard guard(cnrLock());
  if (text.size() == 0) iconText_.reset();
  else if (iconText_) *iconText_ = text;
  else iconText_ = std::make_unique<IString>(text);
  return *this;
}

ICnrObj &ICnrObj::enableDataUpdate(bool enable)
{
  std::lock_guard guard(cnrLock());
  writeable_ = enable;
  return *this;
}

bool ICnrObj::isWriteable() const
{
  std::lock_guard guard(cnrLock());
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
  std::lock_guard guard(cnrLock());
  return static_cast<unsigned long>(stores_.size());
}

bool ICnrObj::Stores::contains(const kvt::ui::CnrStore *store) const
{
  if (!store) return false;
  return first_ == store || (more_ && std::find(more_->begin(), more_->end(), store) != more_->end());
}

void ICnrObj::Stores::add(kvt::ui::CnrStore *store)
{
  // Duplicates are not checked here; the store's insertLocked refuses an object it already holds.
  if (!first_) {
    first_ = store;
    return;
  }
  if (!more_) more_ = std::make_unique<std::vector<kvt::ui::CnrStore *>>();
  more_->push_back(store);
}

void ICnrObj::Stores::remove(const kvt::ui::CnrStore *store)
{
  if (first_ == store) {
    // The next one moves up, so that front() stays the first one added.
    if (more_ && !more_->empty()) {
      // With A inline and B, C in more_, removing A leaves B inline and C in more_. An empty
      // first_ thus means an empty list.
      first_ = more_->front();
      more_->erase(more_->begin());
    } else {
      first_ = nullptr;
    }
  } else if (more_) {
    auto it = std::find(more_->begin(), more_->end(), store);
    if (it != more_->end()) more_->erase(it);
  }
  if (more_ && more_->empty()) more_.reset();
}
