/*
 * Drives a QListWidget from the program's side and turns its signals into notifications on the
 * owner's side. Item texts go through an ItemList that uses the operations of listOps, and changes
 * of selection or scrolling go through the same ItemList's afterChanges. Questions about selection
 * and position are answered by the widget itself. A property on the widget marks changes made by
 * the program, so that they are not reported as the user's.
 */
#include "platform/ui/ilistbox.h"

#include "platform/ui/internal/itemlist.h"
#include "platform/ui/internal/itemtextsimpl.h"
#include "platform/ui/internal/qtbridge.h"

#include <QListWidget>
#include <QScrollBar>

#include <algorithm>

using kvt::style::bit;

const INotificationId IBaseListBox::selectId("IBaseListBox::select");
const INotificationId IBaseListBox::enterId("IBaseListBox::enter");

const IListBox::Style IListBox::multipleSelect(bit(40));
const IListBox::Style IListBox::extendedSelect(bit(41));
const IListBox::Style IListBox::horizontalScroll(bit(42));
const IListBox::Style IListBox::noAdjustPosition(bit(43));

namespace {

const char *programProperty = "kvtProgram";

// Changes the program makes raise no selection notification.
struct ProgramChange {
  QWidget &w;
  // The mark is a plain flag and not a count, so two of these must not be nested on one widget:
  // the inner one would clear it for the outer.
  explicit ProgramChange(QWidget &widget) : w(widget) { w.setProperty(programProperty, true); }
  ~ProgramChange() { w.setProperty(programProperty, false); }
};

kvt::ui::ItemOps listOps()
{
  kvt::ui::ItemOps ops;
  ops.insert = [](QWidget &w, int index, const QStringList &texts) {
    auto &list = static_cast<QListWidget &>(w);
    ProgramChange change(w);
    // A negative index means append.
    if (index < 0)
      list.addItems(texts);
    else
      list.insertItems(index, texts);
  };
  ops.remove = [](QWidget &w, int index) {
    ProgramChange change(w);
    // takeItem gives up ownership, so the item is deleted here; for a row that does not exist it
    // returns null, which delete ignores.
    delete static_cast<QListWidget &>(w).takeItem(index);
  };
  ops.removeAll = [](QWidget &w) {
    ProgramChange change(w);
    static_cast<QListWidget &>(w).clear();
  };
  ops.setText = [](QWidget &w, int index, const QString &text) {
    // A new text does not alter the selection, so no ProgramChange is needed.
    if (QListWidgetItem *item = static_cast<QListWidget &>(w).item(index))
      item->setText(text);
  };
  return ops;
}

} // namespace

IListBox::Style IListBox::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop;
}

IListBox::IListBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
    : ItemTexts(std::make_unique<kvt::ui::ItemList>(windowState(), listOps()))
{
  (void)owner;
  setId(id);
  // multipleSelect wins when both styles are given.
  QAbstractItemView::SelectionMode mode = style.contains(multipleSelect)   ? QAbstractItemView::MultiSelection
                                          : style.contains(extendedSelect) ? QAbstractItemView::ExtendedSelection
                                                                           : QAbstractItemView::SingleSelection;
  bool hscroll = style.contains(horizontalScroll);
  auto state = windowState();
  kvt::ui::createWidget(*this, parent, rect, style, [state, mode, hscroll](QWidget *area) {
    auto *list = new QListWidget(area);
    list->setSelectionMode(mode);
    // Lets Qt measure one item instead of each, which keeps long lists quick to lay out.
    list->setUniformItemSizes(true);
    list->setHorizontalScrollBarPolicy(hscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [state, list] {
      // The signal arrives while the change is still being made, so the mark is still set.
      if (list->property(programProperty).toBool())
        return;
      kvt::ui::postToOwner(state, [](IWindow &window) { window.notifyObservers(IBaseListBox::selectId); });
    });
    QObject::connect(list, &QListWidget::itemActivated, list, [state, list](QListWidgetItem *item) {
      // The row is taken now, because the item may be gone by the time the owner gets the
      // notification.
      unsigned long row = static_cast<unsigned long>(list->row(item));
      kvt::ui::postToOwner(state, [row](IWindow &window) { window.notifyObservers(IBaseListBox::enterId, IEventData(row)); });
    });
    return list;
  });
}

IListBox::~IListBox() = default;

// Generates the ItemTexts code for IListBox here, where its implementation header is included.
template class kvt::ui::ItemTexts<IListBox>;

IListBox &IListBox::select(unsigned long index, bool select)
{
  items().afterChanges([index, select](QWidget &w) {
    auto &list = static_cast<QListWidget &>(w);
    QListWidgetItem *item = list.item(static_cast<int>(index));
    // The index is looked up when the change runs; one without a row does nothing.
    if (!item)
      return;
    ProgramChange change(w);
    // In a single selection list this also makes the item the current one, so that the arrow keys
    // go on from it. Deselecting falls through to setSelected.
    if (select && list.selectionMode() == QAbstractItemView::SingleSelection)
      list.setCurrentItem(item);
    item->setSelected(select);
  });
  return *this;
}

IListBox &IListBox::selectAll()
{
  items().afterChanges([](QWidget &w) {
    ProgramChange change(w);
    static_cast<QListWidget &>(w).selectAll();
  });
  return *this;
}

IListBox &IListBox::deselectAll()
{
  items().afterChanges([](QWidget &w) {
    ProgramChange change(w);
    static_cast<QListWidget &>(w).clearSelection();
  });
  return *this;
}

std::vector<unsigned long> IListBox::selections() const
{
  return kvt::ui::queryWidget<QListWidget, std::vector<unsigned long>>(*this, [](QListWidget &list) {
    std::vector<unsigned long> rows;
    for (QListWidgetItem *item : list.selectedItems())
      rows.push_back(static_cast<unsigned long>(list.row(item)));
    // Qt promises no row order for selectedItems, and selection() relies on the lowest row being
    // in front: rows 7 and 2 become 2, 7, and selection() gives 2.
    std::sort(rows.begin(), rows.end());
    return rows;
  });
}

bool IListBox::isSelected(unsigned long index) const
{
  return kvt::ui::queryWidget<QListWidget, bool>(*this, [index](QListWidget &list) {
    QListWidgetItem *item = list.item(static_cast<int>(index));
    return item && item->isSelected();
  });
}

unsigned long IListBox::selection() const
{
  std::vector<unsigned long> rows = selections();
  return rows.empty() ? notFound : rows.front();
}

unsigned long IListBox::numberOfSelections() const
{
  return selections().size();
}

IListBox &IListBox::setTop(unsigned long index)
{
  items().afterChanges([index](QWidget &w) {
    auto &list = static_cast<QListWidget &>(w);
    if (QListWidgetItem *item = list.item(static_cast<int>(index)))
      list.scrollToItem(item, QAbstractItemView::PositionAtTop);
  });
  return *this;
}

unsigned long IListBox::top() const
{
  return kvt::ui::queryWidget<QListWidget, unsigned long>(*this, [](QListWidget &list) {
    // The top row is the one found two pixels inside the view; an empty list gives 0, just as a
    // list showing row 0 does.
    QListWidgetItem *item = list.itemAt(2, 2);
    return item ? static_cast<unsigned long>(list.row(item)) : 0ul;
  });
}
