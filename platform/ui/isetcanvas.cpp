/*
 * Lays child windows out in a line by giving a plain widget a box layout. The setters do not store
 * their values: they pass them to the Qt widget and change the direction, spacing or margins of
 * its layout there.
 */
#include "platform/ui/isetcanvas.h"

#include "platform/ui/internal/qtbridge.h"

#include <QBoxLayout>

ISetCanvas::ISetCanvas(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
{
  (void)owner;
  setId(id);
  kvt::ui::createWidget(*this, parent, rect, style, [](QWidget *area) {
    auto *set = new QWidget(area);
    auto *row = new QBoxLayout(QBoxLayout::LeftToRight, set);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    // Packs the children at the left, centred vertically, instead of stretching them over the
    // width.
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return set;
  });
}

// Children and their order stay as they are when the direction changes.
ISetCanvas &ISetCanvas::setDeckOrientation(DeckOrientation orientation)
{
  kvt::ui::withWidget<QWidget>(*this, [orientation](QWidget &set) {
    if (auto *box = qobject_cast<QBoxLayout *>(set.layout()))
      box->setDirection(orientation == horizontalDecks ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  });
  return *this;
}

ISetCanvas &ISetCanvas::setPad(unsigned long pixels)
{
  kvt::ui::withWidget<QWidget>(*this, [pixels](QWidget &set) {
    if (set.layout())
      set.layout()->setSpacing(static_cast<int>(pixels));
  });
  return *this;
}

ISetCanvas &ISetCanvas::setMargin(unsigned long pixels)
{
  kvt::ui::withWidget<QWidget>(*this, [pixels](QWidget &set) {
    int m = static_cast<int>(pixels);
    if (set.layout())
      set.layout()->setContentsMargins(m, m, m, m);
  });
  return *this;
}
