/*
 * Shows an icon as a pixmap centred in a QLabel. The constructor makes the label first and then
 * fills it through setIcon, which works on the existing widget.
 */
#include "platform/ui/iiconcontrol.h"

#include "platform/ui/internal/qtbridge.h"

#include <QLabel>

IIconControl::Style IIconControl::defaultStyle()
{
  return IWindow::visible;
}

IIconControl::IIconControl(unsigned long id, IWindow *parent, IWindow *owner, const IPointerHandle &icon,
                           const IRectangle &rect, const Style &style)
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) {
    auto *label = new QLabel(area);
    label->setAlignment(Qt::AlignCenter);
    return label;
  });
  // With an invalid handle the label stays empty.
  if (icon.isValid())
    setIcon(icon);
}

IIconControl &IIconControl::setIcon(const IPointerHandle &icon)
{
  kvt::ui::withWidget<QLabel>(*this, [icon](QLabel &label) {
    // QIcon may give a pixmap smaller than 32 by 32, which the label then centres.
    label.setPixmap(kvt::ui::toQIcon(icon).pixmap(32, 32));
  });
  return *this;
}
