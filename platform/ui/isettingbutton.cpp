/*
 * Sets and reads the checked state of a Qt button and turns its signals into notifications on the
 * window's owner thread. A property on the button marks changes made by select(), so the toggled
 * slot can tell them from a user's click. A group partner that loses its selection this way
 * carries no mark and raises just selectId.
 */
#include "platform/ui/isettingbutton.h"

#include "platform/ui/internal/qtbridge.h"

#include <QAbstractButton>
#include <QButtonGroup>

const INotificationId ISettingButton::selectId("ISettingButton::select");

namespace {
const char *selectingProperty = "kvtSelecting";
}

ISettingButton &ISettingButton::select(bool select)
{
  kvt::ui::withWidget<QAbstractButton>(*this, [select](QAbstractButton &button) {
    if (button.isChecked() == select)
      return;
    // toggled is emitted inside setChecked, so the mark must be set before that call and cleared
    // after it.
    button.setProperty(selectingProperty, true);
    QButtonGroup *group = button.group();
    bool exclusive = group && group->exclusive();
    if (exclusive && !select)
      group->setExclusive(false);  // an exclusive group refuses to clear its last button
    button.setChecked(select);
    if (exclusive && !select)
      group->setExclusive(true);
    button.setProperty(selectingProperty, false);
  });
  return *this;
}

bool ISettingButton::isSelected() const
{
  return kvt::ui::queryWidget<QAbstractButton, bool>(*this, [](QAbstractButton &b) { return b.isChecked(); });
}

void ISettingButton::connectSignals()
{
  // Posted, because the widget is looked up on the Qt side and may not exist yet.
  kvt::ui::post([state = windowState()] {
    auto *button = qobject_cast<QAbstractButton *>(state->widget.data());
    if (!button)
      return;
    QObject::connect(button, &QAbstractButton::toggled, button, [state, button](bool checked) {
      bool byProgram = button->property(selectingProperty).toBool();
      kvt::ui::postToOwner(state, [checked, byProgram](IWindow &window) {
        window.notifyObservers(ISettingButton::selectId, IEventData(checked ? 1 : 0));
        // An observer of selectId may have deleted the window, so it is checked again before the
        // second notification.
        if (byProgram && window.windowState()->window.load())
          window.notifyObservers(IButton::buttonClickId);
      });
    });
    QObject::connect(button, &QAbstractButton::clicked, button, [state] {
      kvt::ui::postToOwner(state, [](IWindow &window) { window.notifyObservers(IButton::buttonClickId); });
    });
  });
}
