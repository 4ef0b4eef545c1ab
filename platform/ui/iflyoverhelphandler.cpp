/*
 * Attaches help to widgets and menu actions by posting tasks to the Qt thread. Fly-over text
 * becomes a tooltip; long text is written to a label by an event filter on the control or by an
 * action's hovered signal. The long-text window is looked up when a help text is set, so it must
 * be chosen before the texts that use it.
 */
#include "platform/ui/iflyoverhelphandler.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowregistry.h"
#include "platform/ui/iwindow.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>

namespace {

// Shows a control's long text in the long-text window while the pointer is
// over the control, and the window's inactive text afterwards.
class HoverWatch : public QObject {
public:
  // The control is the QObject parent, so the filter is deleted together with it.
  HoverWatch(QWidget *control, QWidget *target, QString text)
      : QObject(control), target_(target), text_(std::move(text))
  {
  }
  static void show(QWidget *target, const QString &text)
  {
    // An empty text restores the label's stored inactive text. A target that is gone or is not a
    // QLabel is left alone.
    if (auto *label = qobject_cast<QLabel *>(target))
      label->setText(text.isEmpty() ? label->property("kvtInactive").toString() : text);
  }

  bool eventFilter(QObject *, QEvent *event) override
  {
    if (event->type() == QEvent::Enter)
      show(target_, text_);
    else if (event->type() == QEvent::Leave)
      show(target_, QString());
    // False lets the control still receive its enter and leave events.
    return false;
  }

private:
  // Turns null when the target widget is deleted first, which show() then ignores.
  QPointer<QWidget> target_;
  QString text_;
};

} // namespace

IFlyOverHelpHandler::IFlyOverHelpHandler(IWindow *longTextWindow) : longText_(longTextWindow) {}

IFlyOverHelpHandler &IFlyOverHelpHandler::setLongTextWindow(IWindow *window)
{
  longText_ = window;
  return *this;
}

IFlyOverHelpHandler &IFlyOverHelpHandler::setHelpText(IWindow *control, const IString &flyText,
                                                      const IString &longText)
{
  if (!control)
    return *this;
  auto controlState = control->windowState();
  // Taken now, not in the task: a later setLongTextWindow() leaves this control with its present
  // target.
  auto targetState = longText_ ? longText_->windowState() : nullptr;
  kvt::ui::post([controlState, targetState, flyText, longText] {
    QString fly = kvt::ui::toQt(flyText), help = kvt::ui::toQt(longText);
    QWidget *w = controlState->widget;
    if (!w)
      return;
    // Tips would take markup as rich text; the suite's texts are plain.
    w->setToolTip(fly.isEmpty() ? QString()
                                : QStringLiteral("<p style='white-space:pre'>") + fly.toHtmlEscaped() +
                                      QStringLiteral("</p>"));
    if (targetState && targetState->widget) {
      auto *watch = new HoverWatch(w, targetState->widget, help);
      w->installEventFilter(watch);
    }
  });
  return *this;
}

IFlyOverHelpHandler &IFlyOverHelpHandler::setMenuHelpText(IWindow *frame, unsigned long commandId,
                                                          const IString &text)
{
  if (!frame)
    return *this;
  auto frameState = frame->windowState();
  auto targetState = longText_ ? longText_->windowState() : nullptr;
  kvt::ui::post([frameState, targetState, commandId, text] {
    QString t = kvt::ui::toQt(text);
    QWidget *w = frameState->widget;
    if (!w || !targetState)
      return;
    QPointer<QWidget> target = targetState->widget;
    // Connects just the actions that exist when this task runs, so the menu must already be in the
    // frame. With the action as context, the connection ends when the action is deleted.
    for (QAction *action : w->findChildren<QAction *>())
      if (action->property("kvtCommand").toULongLong() == commandId)
        QObject::connect(action, &QAction::hovered, action, [target, t] { HoverWatch::show(target, t); });
  });
  return *this;
}

bool IFlyOverHelpHandler::dispatchHandlerEvent(IEvent &)
{
  return false;
}
