/*
 * Builds a push button on the Qt thread and carries its clicks to the window's owner thread, where
 * observers are notified before the command event is dispatched. The default flag is kept twice:
 * default_ answers isDefault() without waiting, and the widget follows through withWidget.
 */
#include "platform/ui/ipushbutton.h"

#include "platform/ui/icommandevent.h"
#include "platform/ui/internal/qtbridge.h"

#include <QPushButton>

const IPushButton::Style IPushButton::defaultButton(kvt::style::bit(40));
const IPushButton::Style IPushButton::noPointerFocus(kvt::style::bit(41));

IPushButton::Style IPushButton::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop;
}

IPushButton::IPushButton(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                         const Style &style)
    : default_(style.contains(defaultButton))
{
  (void)owner;
  setId(id);
  bool isDefault = default_;
  auto state = windowState();
  kvt::ui::createWidget(*this, parent, rect, style, [state, isDefault](QWidget *area) {
    auto *button = new QPushButton(area);
    // With auto-default on, Qt would let a focused button in a dialog take over as default.
    button->setAutoDefault(false);
    button->setProperty("kvtDefault", isDefault);
    button->setDefault(isDefault);
    // Captures the shared state rather than the window, so postToOwner can drop a click whose
    // window has gone before the owner thread takes it.
    QObject::connect(button, &QPushButton::clicked, button, [state] {
      kvt::ui::postToOwner(state, [](IWindow &window) {
        window.notifyObservers(IButton::buttonClickId);
        if (!window.windowState()->window.load())
          return;
        IEvent event(&window, IWindow::commandEvent, IEventParameter1(window.id()),
                     IEventParameter2(static_cast<unsigned long>(ICommandEvent::pushButton)));
        kvt::ui::dispatchEvent(window, event, true);
      });
    });
    return button;
  });
}

IPushButton &IPushButton::enableDefault(bool on)
{
  default_ = on;
  kvt::ui::withWidget<QPushButton>(*this, [on](QPushButton &button) {
    button.setProperty("kvtDefault", on);
    button.setDefault(on);
  });
  return *this;
}

bool IPushButton::isDefault() const
{
  return default_;
}
