/*
 * Puts a label into the frame's status bar and keeps the inactive text in a property of that
 * label, so both methods work on the widget alone.
 */
#include "platform/ui/iinfoarea.h"

#include "platform/ui/iframewindow.h"
#include "platform/ui/internal/qtbridge.h"

#include <QLabel>
#include <QStatusBar>

IInfoArea::IInfoArea(IFrameWindow *frame, unsigned long id)
{
  setId(id);
  auto frameState = frame ? frame->windowState() : nullptr;
  kvt::ui::createWidget(*this, frame, IRectangle(), IWindow::visible, [frameState](QWidget *area) -> QWidget * {
    auto *main = frameState ? dynamic_cast<kvt::ui::FrameWidget *>(frameState->widget.data()) : nullptr;
    // Without a FrameWidget there is no status bar, and the label goes into the given area.
    auto *label = new QLabel(main ? static_cast<QWidget *>(main->statusBar()) : area);
    label->setTextFormat(Qt::PlainText);
    if (main)
      main->statusBar()->addWidget(label, 1);
    return label;
  });
}

IInfoArea &IInfoArea::setInactiveText(const IString &text)
{
  kvt::ui::withWidget<QLabel>(*this, [text](QLabel &label) {
    QString t = kvt::ui::toQt(text);
    // A help text on show is left alone. A new label has both texts empty, so the first inactive
    // text appears at once.
    bool showing = label.text() == label.property("kvtInactive").toString();
    label.setProperty("kvtInactive", t);
    if (showing)
      label.setText(t);
  });
  return *this;
}

IString IInfoArea::inactiveText() const
{
  return kvt::ui::queryWidget<QLabel, IString>(*this, [](QLabel &label) {
    return kvt::ui::fromQt(label.property("kvtInactive").toString());
  });
}
