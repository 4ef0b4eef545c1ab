/*
 * Builds a Qt radio button whose exclusivity comes from a button group kept as a property on the
 * parent's widget, where radio buttons made later find and join it. Signals are connected after
 * the widget has been requested, because connectSignals looks that widget up in the window's
 * state.
 */
#include "platform/ui/iradiobutton.h"

#include "platform/ui/internal/qtbridge.h"

#include <QButtonGroup>
#include <QRadioButton>

IRadioButton::Style IRadioButton::defaultStyle()
{
  return IWindow::visible;
}

IRadioButton::IRadioButton(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                           const Style &style)
{
  (void)owner;
  setId(id);
  bool startsGroup = style.contains(IWindow::group);
  kvt::ui::createWidget(*this, parent, rect, style, [startsGroup](QWidget *area) {
    auto *radio = new QRadioButton(area);
    // Qt would otherwise make sibling radio buttons exclusive by parent, and one parent could not
    // hold several groups.
    radio->setAutoExclusive(false);
    // The parent keeps its current group; a group style starts a new one.
    auto *group = area ? area->property("kvtRadioGroup").value<QButtonGroup *>() : nullptr;
    if (area && (startsGroup || !group)) {
      group = new QButtonGroup(area);
      group->setExclusive(true);
      area->setProperty("kvtRadioGroup", QVariant::fromValue(group));
    }
    if (group)
      group->addButton(radio);
    return radio;
  });
  connectSignals();
}
