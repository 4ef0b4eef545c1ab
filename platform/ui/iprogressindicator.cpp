#include "platform/ui/iprogressindicator.h"

#include "platform/ui/internal/qtbridge.h"

#include <QPainter>
#include <QProgressBar>

#include <algorithm>
#include <map>

namespace {

// The control: a shaft (a progress bar whose range follows its width, so
// one step is one pixel) and, once ticks have lengths or texts, a scale
// drawn under it.
class ArmBar : public QWidget {
public:
  ArmBar(QWidget *parent, std::shared_ptr<std::atomic<unsigned long>> range)
      : QWidget(parent), shaft_(new QProgressBar(this)), range_(std::move(range))
  {
    shaft_->setTextVisible(false);
    shaft_->setRange(0, 100);
    shaft_->setValue(0);
    relayout();
  }
  int pixelRange() const { return shaft_->width() > 0 ? shaft_->width() : 100; }
  void moveArm(int pixel)
  {
    pixel_ = pixel;
    sync();
  }
  void setTicks(int number, int spacing)
  {
    ticks_ = number;
    spacing_ = spacing;
    relayout();
  }
  void setTickLength(int tick, int length)
  {
    lengths_[tick] = length;
    relayout();
  }
  void setTickText(int tick, const QString &text)
  {
    texts_[tick] = text;
    relayout();
  }
  void setShaftPosition(int x, int y)
  {
    shaftX_ = x;
    shaftY_ = y;
    relayout();
  }
  void setShaftBreadth(int pixels)
  {
    breadth_ = pixels;
    // A plain shaft fills the control, so the control takes its breadth.
    if (!hasScale() && shaftX_ < 0) setFixedHeight(pixels + 4);
    relayout();
  }

protected:
  void resizeEvent(QResizeEvent *event) override
  {
    QWidget::resizeEvent(event);
    relayout();
  }
  void showEvent(QShowEvent *event) override
  {
    QWidget::showEvent(event);
    sync();
  }
  void hideEvent(QHideEvent *event) override
  {
    QWidget::hideEvent(event);
    if (range_) *range_ = 0;
  }
  void paintEvent(QPaintEvent *) override
  {
    if (!hasScale()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect shaft = shaft_->geometry();
    const int top = shaft.bottom() + 3;
    int longest = 0;
    for (const auto &[tick, length] : lengths_) longest = std::max(longest, length);
    const QFontMetrics metrics = fontMetrics();
    for (int k = 0; k < ticks_; ++k) {
      const int x = tickX(k, shaft);
      const auto length = lengths_.find(k);
      if (length != lengths_.end() && length->second > 0) painter.drawLine(x, top, x, top + length->second - 1);
      const auto text = texts_.find(k);
      if (text == texts_.end() || text->second.isEmpty()) continue;
      const int width = metrics.horizontalAdvance(text->second);
      painter.drawText(QRect(x - width / 2, top + longest + 2, width + 1, metrics.height()), Qt::AlignCenter,
                       text->second);
    }
  }

private:
  bool hasScale() const
  {
    if (ticks_ < 2) return false;
    for (const auto &[tick, length] : lengths_)
      if (length > 0) return true;
    for (const auto &[tick, text] : texts_)
      if (!text.isEmpty()) return true;
    return false;
  }
  int tickX(int k, const QRect &shaft) const
  {
    const int step = spacing_ > 0 ? spacing_ : (shaft.width() - 1) / std::max(1, ticks_ - 1);
    return std::min(shaft.left() + k * step, shaft.right());
  }
  void relayout()
  {
    if (!hasScale() && shaftX_ < 0) {
      shaft_->setGeometry(rect());
    } else {
      const int x = std::max(0, shaftX_);
      const int breadth = breadth_ > 0 ? breadth_ : 20;
      // The position is measured from the control's lower-left corner.
      const int y = shaftY_ >= 0 ? height() - shaftY_ - breadth : 0;
      int length = width() - 2 * x;
      if (hasScale() && spacing_ > 0) length = spacing_ * (ticks_ - 1) + 1;
      shaft_->setGeometry(x, std::max(0, y), std::max(1, std::min(length, width() - x)), breadth);
    }
    sync();
    update();
  }
  void sync()
  {
    int range = pixelRange();
    // Once shown and laid out, the suite side reads the range without
    // waiting for this thread.
    if (range_) *range_ = isVisible() && shaft_->width() > 0 ? static_cast<unsigned long>(range) : 0ul;
    shaft_->setRange(0, range - 1 > 0 ? range - 1 : 1);
    const int value = std::min(pixel_, shaft_->maximum());
    if (value == shaft_->value())
      return;
    // The bar would repaint itself at once; an update joins the next paint
    // of the window instead, so a bar moved often costs one paint per turn.
    if (shaft_->updatesEnabled() && shaft_->isVisible()) {
      shaft_->setUpdatesEnabled(false);
      shaft_->setValue(value);
      shaft_->setUpdatesEnabled(true);
    } else {
      shaft_->setValue(value);
    }
  }

  QProgressBar *shaft_;
  std::shared_ptr<std::atomic<unsigned long>> range_;
  int pixel_ = 0;
  int ticks_ = 0;
  int spacing_ = 0;
  int shaftX_ = -1;
  int shaftY_ = -1;
  int breadth_ = 0;
  std::map<int, int> lengths_;
  std::map<int, QString> texts_;
};

} // namespace

IProgressIndicator::Style IProgressIndicator::defaultStyle()
{
  return IWindow::visible;
}

IProgressIndicator::IProgressIndicator(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                                       const Style &style)
    : arm_(std::make_shared<Arm>()), texts_(std::make_shared<Texts>())
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style,
                        [range = std::shared_ptr<std::atomic<unsigned long>>(arm_, &arm_->range)](QWidget *area) {
                          return new ArmBar(area, range);
                        });
}

unsigned long IProgressIndicator::armPixelRange() const
{
  if (const unsigned long known = arm_->range) return known;
  return kvt::ui::query<unsigned long>(
      [state = windowState()]() -> unsigned long {
        auto *bar = dynamic_cast<ArmBar *>(state->widget.data());
        return bar ? static_cast<unsigned long>(bar->pixelRange()) : 100ul;
      },
      100ul);
}

IProgressIndicator &IProgressIndicator::moveArmToPixel(unsigned long pixel)
{
  arm_->pixel = pixel;
  // Moves made faster than the Qt side takes them share one queued call,
  // which moves to the latest pixel.
  if (!arm_->queued.exchange(true))
    kvt::ui::withWidget<ArmBar>(*this, [arm = arm_](ArmBar &bar) {
      arm->queued = false;
      bar.moveArm(static_cast<int>(arm->pixel.load()));
    });
  return *this;
}

unsigned long IProgressIndicator::armPixel() const
{
  return arm_->pixel;
}

// One scale is drawn; the second scale of the original control is not used.
IProgressIndicator &IProgressIndicator::setTicks(Scale, unsigned long number, unsigned long spacing)
{
  kvt::ui::withWidget<ArmBar>(*this, [number, spacing](ArmBar &bar) {
    bar.setTicks(static_cast<int>(number), static_cast<int>(spacing));
  });
  return *this;
}

IProgressIndicator &IProgressIndicator::setTickLength(unsigned long tick, unsigned long length)
{
  kvt::ui::withWidget<ArmBar>(*this, [tick, length](ArmBar &bar) {
    bar.setTickLength(static_cast<int>(tick), static_cast<int>(length));
  });
  return *this;
}

IProgressIndicator &IProgressIndicator::setTickText(unsigned long tick, const IString &text)
{
  {
    std::lock_guard lock(texts_->mutex);
    texts_->byTick[tick] = text;
  }
  // The Qt text is made on the Qt thread.
  kvt::ui::withWidget<ArmBar>(*this, [tick, text](ArmBar &bar) {
    bar.setTickText(static_cast<int>(tick), kvt::ui::toQt(text));
  });
  return *this;
}

IString IProgressIndicator::tickText(unsigned long tick) const
{
  std::lock_guard lock(texts_->mutex);
  const auto it = texts_->byTick.find(tick);
  return it == texts_->byTick.end() ? IString() : it->second;
}

// The window system's style places the shaft of a plain bar.
IProgressIndicator &IProgressIndicator::setShaftPosition(ShaftPosition)
{
  return *this;
}

IProgressIndicator &IProgressIndicator::setShaftPosition(const IPoint &lowerLeft)
{
  kvt::ui::withWidget<ArmBar>(*this, [lowerLeft](ArmBar &bar) {
    bar.setShaftPosition(static_cast<int>(lowerLeft.x()), static_cast<int>(lowerLeft.y()));
  });
  return *this;
}

IProgressIndicator &IProgressIndicator::setShaftBreadth(unsigned long pixels)
{
  kvt::ui::withWidget<ArmBar>(*this, [pixels](ArmBar &bar) { bar.setShaftBreadth(static_cast<int>(pixels)); });
  return *this;
}
