/*
 * Counts the items of a pass and passes the count on to a progress window when there is one,
 * keeping a record of the updates that outlasts the window.
 */
#include "maintenance/progresscount.h"

#include "foundation/mprogressobject.h"

namespace kvt::maintenance {

ProgressCount::ProgressCount(unsigned long total, IWindow *owner)
{
  record_.total = total;
  if (total <= windowAbove) return;
  window_ = owner ? std::make_unique<MProgressObject>(static_cast<double>(total), 0, owner)
                  : std::make_unique<MProgressObject>(static_cast<double>(total), 0);
  record_.shown = true;
}

ProgressCount::~ProgressCount() { close(); }

void ProgressCount::advance(unsigned long n)
{
  const unsigned long before = count_;
  count_ += n;
  // Whole multiples are compared, so a step may jump over one: 48 plus 5 gives 53, 0 becomes 1,
  // and one update shows 53.
  if (!window_ || count_ / updateEvery == before / updateEvery) return;
  window_->updateIndicatorText(text_, static_cast<int>(count_));
  record_.updates.emplace_back(text_.str(), count_);
}

void ProgressCount::close()
{
  if (!window_) return;
  window_->closeProgressWindow();
  window_.reset();
}

}  // namespace kvt::maintenance
