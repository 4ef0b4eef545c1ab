/*
 * Defines the notification id of a click and forwards a program's click to the Qt button through
 * withWidget.
 */
#include "platform/ui/ibutton.h"

#include "platform/ui/internal/qtbridge.h"

#include <QAbstractButton>

const INotificationId IButton::buttonClickId("IButton::buttonClick");

IButton &IButton::click()
{
  kvt::ui::withWidget<QAbstractButton>(*this, [](QAbstractButton &button) { button.click(); });
  return *this;
}
