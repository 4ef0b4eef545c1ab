/*
 * Builds a frameless scroll area around a content widget with a vertical layout, and makes that
 * content the place where child windows are created.
 */
#include "platform/ui/iviewport.h"

#include "platform/ui/internal/qtbridge.h"

#include <QScrollArea>
#include <QVBoxLayout>

IViewPort::Style IViewPort::defaultStyle()
{
  return IWindow::visible;
}

IViewPort::IViewPort(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
{
  (void)owner;
  setId(id);
  auto state = windowState();
  kvt::ui::createWidget(*this, parent, rect, style, [state](QWidget *area) -> QWidget * {
    auto *scroll = new QScrollArea(area);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content fills the view port when there is room and scrolls once its minimum size is
    // larger.
    scroll->setWidgetResizable(true);
    // Children go into the scrolled area's layout, which takes their
    // minimum sizes as its own.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(content);
    // Without this, children would be placed in the scroll area itself and not scroll.
    state->childArea = content;
    return scroll;
  });
}
