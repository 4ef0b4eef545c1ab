/*
 * Shows plain text in a Qt label while keeping text, alignment and wrapping on the program side,
 * so the getters answer from memory. Setters change the stored values under a mutex and then queue
 * the change for the label. Text changes are merged while one is waiting to be shown; alignment
 * and wrapping changes are sent one by one.
 */
#include "platform/ui/istatictext.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowregistry.h"

#include <QLabel>

#include <mutex>

// Held by shared pointer because a queued text change also uses it and may run after the control
// is gone.
struct IStaticText::Data {
  std::mutex mutex;
  IString text;
  // A text change is queued for the Qt side and not yet applied.
  bool textQueued = false;
  Alignment alignment = topLeft;
  bool wrap = false;
};

namespace {

Qt::Alignment qtAlignment(IStaticText::Alignment a)
{
  switch (a) {
  case IStaticText::topLeft:
  case IStaticText::topLeftWrapped: return Qt::AlignTop | Qt::AlignLeft;
  case IStaticText::topCenter:
  case IStaticText::topCenterWrapped: return Qt::AlignTop | Qt::AlignHCenter;
  case IStaticText::topRight:
  case IStaticText::topRightWrapped: return Qt::AlignTop | Qt::AlignRight;
  case IStaticText::centerLeft: return Qt::AlignVCenter | Qt::AlignLeft;
  case IStaticText::centerCenter: return Qt::AlignCenter;
  case IStaticText::centerRight: return Qt::AlignVCenter | Qt::AlignRight;
  case IStaticText::bottomLeft: return Qt::AlignBottom | Qt::AlignLeft;
  case IStaticText::bottomCenter: return Qt::AlignBottom | Qt::AlignHCenter;
  case IStaticText::bottomRight: return Qt::AlignBottom | Qt::AlignRight;
  }
  // Reached for a value outside the enumeration, which is shown as topLeft.
  return Qt::AlignTop | Qt::AlignLeft;
}

bool isWrapped(IStaticText::Alignment a)
{
  return a == IStaticText::topLeftWrapped || a == IStaticText::topCenterWrapped || a == IStaticText::topRightWrapped;
}

} // namespace

IStaticText::Style IStaticText::defaultStyle()
{
  return IWindow::visible;
}

IStaticText::IStaticText(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                         const Style &style)
    : data_(std::make_shared<Data>())
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) {
    auto *label = new QLabel(area);
    // Without this Qt guesses the format and could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
  });
}

IStaticText::~IStaticText() = default;

IString IStaticText::text() const
{
  std::lock_guard lock(data_->mutex);
  return data_->text;
}

// If "a", "b" and "c" are set before the Qt side runs, the first call queues the update, the
// others just replace the stored text, and the label goes straight to "c".
IWindow &IStaticText::setText(const IString &text)
{
  bool queue;
  {
    std::lock_guard lock(data_->mutex);
    data_->text = text;
    queue = !data_->textQueued;
    data_->textQueued = true;
  }
  // Texts set faster than the Qt side takes them share one queued call,
  // which shows the latest.
  if (queue)
    kvt::ui::post([data = data_, state = windowState()] {
      IString latest;
      {
        std::lock_guard lock(data->mutex);
        latest = data->text;
        // Cleared under the same lock as the read: a later setText then finds no update waiting
        // and queues its own, so its text is not lost.
        data->textQueued = false;
      }
      kvt::ui::setWidgetText(state->widget, latest);
    });
  return *this;
}

// A wrapped alignment turns wrapping on, but a plain one leaves it as it was. After topLeftWrapped
// and then topLeft, lines still wrap until enableWordWrap(false).
IStaticText &IStaticText::setAlignment(Alignment alignment)
{
  bool wrap;
  {
    std::lock_guard lock(data_->mutex);
    data_->alignment = alignment;
    if (isWrapped(alignment))
      data_->wrap = true;
    wrap = data_->wrap;
  }
  kvt::ui::withWidget<QLabel>(*this, [alignment, wrap](QLabel &label) {
    label.setAlignment(qtAlignment(alignment));
    label.setWordWrap(wrap);
  });
  return *this;
}

IStaticText::Alignment IStaticText::alignment() const
{
  std::lock_guard lock(data_->mutex);
  return data_->alignment;
}

IStaticText &IStaticText::enableWordWrap(bool wrap)
{
  {
    std::lock_guard lock(data_->mutex);
    data_->wrap = wrap;
  }
  kvt::ui::withWidget<QLabel>(*this, [wrap](QLabel &label) { label.setWordWrap(wrap); });
  return *this;
}

bool IStaticText::isWordWrap() const
{
  std::lock_guard lock(data_->mutex);
  return data_->wrap;
}
