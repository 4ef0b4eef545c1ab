/*
 * Implements the combo box over a QComboBox. The constructor gives ItemTexts a set of operations
 * that edit the widget's list; select and setText go through the item list's afterChanges rather
 * than straight to the widget, so they keep their place behind item changes. selection and text
 * query the widget itself, since the user may have typed or chosen meanwhile. A choice by the user
 * reaches observers as selectId on the owner thread.
 */
#include "platform/ui/icombobox.h"

#include "platform/ui/internal/itemlist.h"
#include "platform/ui/internal/itemtextsimpl.h"
#include "platform/ui/internal/qtbridge.h"

#include <QComboBox>
#include <QLineEdit>

using kvt::style::bit;

const INotificationId IBaseComboBox::selectId("IBaseComboBox::select");
const INotificationId IBaseComboBox::enterId("IBaseComboBox::enter");

const IComboBox::Style IComboBox::simpleType(bit(40));
const IComboBox::Style IComboBox::dropDownType(bit(41));
const IComboBox::Style IComboBox::dropDownListType(bit(42));
const IComboBox::Style IComboBox::horizontalScroll(bit(43));

namespace {

kvt::ui::ItemOps comboOps()
{
  kvt::ui::ItemOps ops;
  ops.insert = [](QWidget &w, int index, const QStringList &texts) {
    auto &combo = static_cast<QComboBox &>(w);
    // Signals are held back so that a change made by the program is not taken for one made by the
    // user.
    QSignalBlocker block(&combo);
    // Qt makes the first item added to an empty combo box current, which would put its text into
    // the entry; the typed text is saved here and put back afterwards.
    QString typed = combo.isEditable() ? combo.currentText() : QString();
    // A negative index means append.
    combo.insertItems(index < 0 ? combo.count() : index, texts);
    if (combo.isEditable())
      combo.setEditText(typed);  // adding choices leaves the entry as it is
  };
  ops.remove = [](QWidget &w, int index) {
    QSignalBlocker block(&w);
    static_cast<QComboBox &>(w).removeItem(index);
  };
  ops.removeAll = [](QWidget &w) {
    QSignalBlocker block(&w);
    static_cast<QComboBox &>(w).clear();
  };
  ops.setText = [](QWidget &w, int index, const QString &text) {
    static_cast<QComboBox &>(w).setItemText(index, text);
  };
  return ops;
}

} // namespace

IComboBox::Style IComboBox::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop | dropDownType;
}

IComboBox::IComboBox(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
    : ItemTexts(std::make_unique<kvt::ui::ItemList>(windowState(), comboOps())),
      editable_(!style.contains(dropDownListType))
{
  (void)owner;
  setId(id);
  // Copied to locals so that the creation function captures plain values and the window state, not
  // the control itself.
  bool editable = editable_;
  auto state = windowState();
  kvt::ui::createWidget(*this, parent, rect, style, [state, editable](QWidget *area) {
    auto *combo = new QComboBox(area);
    combo->setEditable(editable);
    // By default Qt adds a typed text to the list on Enter; the list must change only through the
    // item operations.
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (editable)
      combo->setCurrentIndex(-1);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so select causes
    // no selectId.
    QObject::connect(combo, &QComboBox::activated, combo, [state](int) {
      kvt::ui::postToOwner(state, [](IWindow &window) { window.notifyObservers(IBaseComboBox::selectId); });
    });
    return combo;
  });
}

IComboBox::~IComboBox() = default;

template class kvt::ui::ItemTexts<IComboBox>;

IComboBox &IComboBox::select(unsigned long index)
{
  items().afterChanges([index](QWidget &w) {
    QSignalBlocker block(&w);
    static_cast<QComboBox &>(w).setCurrentIndex(static_cast<int>(index));
  });
  return *this;
}

unsigned long IComboBox::selection() const
{
  return kvt::ui::queryWidget<QComboBox, unsigned long>(*this, [](QComboBox &combo) -> unsigned long {
    int index = combo.currentIndex();
    // Typing in an editable box leaves Qt's current index as it was. With "Red" chosen at index 2
    // and the entry changed to "Redd", the texts differ and the result is notFound, not 2.
    if (index < 0 || (combo.isEditable() && combo.currentText() != combo.itemText(index)))
      return notFound;
    return static_cast<unsigned long>(index);
  }, notFound);
}

IString IComboBox::text() const
{
  return kvt::ui::queryWidget<QComboBox, IString>(*this, [](QComboBox &combo) {
    return kvt::ui::fromQt(combo.currentText());
  });
}

IWindow &IComboBox::setText(const IString &text)
{
  items().afterChanges([text](QWidget &w) {
    QString t = kvt::ui::toQt(text);
    auto &combo = static_cast<QComboBox &>(w);
    QSignalBlocker block(&combo);
    if (combo.isEditable())
      combo.setEditText(t);
    else
      combo.setCurrentIndex(combo.findText(t));
  });
  return *this;
}

IComboBox &IComboBox::setLimit(unsigned long characters)
{
  kvt::ui::withWidget<QComboBox>(*this, [characters](QComboBox &combo) {
    // Only an editable box has a line edit, so the limit does nothing for dropDownListType.
    if (combo.lineEdit())
      combo.lineEdit()->setMaxLength(static_cast<int>(characters));
  });
  return *this;
}
