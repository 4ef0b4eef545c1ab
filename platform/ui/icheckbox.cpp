/*
 * Builds a check box by setting its id, having createWidget make a QCheckBox and then connecting
 * its signals, which needs the widget request to come first; the owner argument is ignored.
 */
#include "platform/ui/icheckbox.h"

#include "platform/ui/internal/qtbridge.h"

#include <QCheckBox>

ICheckBox::Style ICheckBox::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop;
}

ICheckBox::ICheckBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) { return new QCheckBox(area); });
  connectSignals();
}
