#include "platform/ui/iprogressindicator.h"

#include "platform/ui/internal/qtbridge.h"

#include <QProgressBar>

#include <algorithm>

namespace {

// The bar's range follows its width, so one step is one pixel.
class ArmBar : public QProgressBar {
public:
  explicit ArmBar(QWidget *parent) : QProgressBar(parent)
  {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
  }
  int pixelRange() const { return width() > 0 ? width() : 100; }
  void moveArm(int pixel)
  {
    pixel_ = pixel;
    sync();
  }

protected:
  void resizeEvent(QResizeEvent *event) override
  {
    QProgressBar::resizeEvent(event);
    sync();
  }

private:
  void sync()
  {
    int range = pixelRange();
    setRange(0, range - 1 > 0 ? range - 1 : 1);
    setValue(std::min(pixel_, maximum()));
  }
  int pixel_ = 0;
};

} // namespace

IProgressIndicator::Style IProgressIndicator::defaultStyle()
{
  return IWindow::visible;
}

IProgressIndicator::IProgressIndicator(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                                       const Style &style)
    : arm_(std::make_shared<std::atomic<unsigned long>>(0))
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) { return new ArmBar(area); });
}

unsigned long IProgressIndicator::armPixelRange() const
{
  return kvt::ui::query<unsigned long>(
      [state = windowState()]() -> unsigned long {
        auto *bar = dynamic_cast<ArmBar *>(state->widget.data());
        return bar ? static_cast<unsigned long>(bar->pixelRange()) : 100ul;
      },
      100ul);
}

IProgressIndicator &IProgressIndicator::moveArmToPixel(unsigned long pixel)
{
  *arm_ = pixel;
  kvt::ui::post([state = windowState(), pixel] {
    if (auto *bar = dynamic_cast<ArmBar *>(state->widget.data()))
      bar->moveArm(static_cast<int>(pixel));
  });
  return *this;
}

unsigned long IProgressIndicator::armPixel() const
{
  return *arm_;
}

// Ticks and the shaft's look are drawn by the style of the window system;
// the settings are accepted so that callers need not know.
IProgressIndicator &IProgressIndicator::setTicks(Scale, unsigned long, unsigned long)
{
  return *this;
}

IProgressIndicator &IProgressIndicator::setTickLength(unsigned long, unsigned long)
{
  return *this;
}

IProgressIndicator &IProgressIndicator::setTickText(unsigned long, const IString &)
{
  return *this;
}

IProgressIndicator &IProgressIndicator::setShaftPosition(ShaftPosition)
{
  return *this;
}

IProgressIndicator &IProgressIndicator::setShaftBreadth(unsigned long pixels)
{
  kvt::ui::withWidget<QProgressBar>(*this, [pixels](QProgressBar &bar) {
    bar.setFixedHeight(static_cast<int>(pixels) + 4);
  });
  return *this;
}
