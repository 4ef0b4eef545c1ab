/*
 * Wraps a QLineEdit as a one-line entry field. The constructor turns style bits into plain flags
 * that are applied when the widget is made, and later changes reach it through withWidget. The
 * limit and the read-only state are also kept in atomics on the control's side, so limit and
 * isReadOnly answer without asking the widget, while selectedText has to query it.
 */
#include "platform/ui/ientryfield.h"

#include "platform/ui/internal/qtbridge.h"

#include <QLineEdit>

#include <algorithm>

using kvt::style::bit;

// IComboBox gives bits 40 to 43 meanings of its own, so these constants make sense only in the
// style of an entry field.
const IEntryField::Style IEntryField::unreadable(bit(40));
const IEntryField::Style IEntryField::readOnly(bit(41));
const IEntryField::Style IEntryField::autoScroll(bit(42));
const IEntryField::Style IEntryField::margin(bit(43));
const IEntryField::Style IEntryField::leftAlign(bit(44));
const IEntryField::Style IEntryField::centerAlign(bit(45));
const IEntryField::Style IEntryField::rightAlign(bit(46));

// Without a limit of its own a field takes what the window system allows;
// a small default would cut host names and paths short.
static constexpr unsigned long defaultLimit = 32767;

IEntryField::Style IEntryField::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop | autoScroll | margin;
}

IEntryField::IEntryField(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                         const Style &style)
    : limit_(std::make_shared<std::atomic<unsigned long>>(defaultLimit)),
      readOnly_(std::make_shared<std::atomic<bool>>(style.contains(readOnly)))
{
  (void)owner;
  setId(id);
  // Worked out here so that the creation function captures values and needs neither the style nor
  // the control.
  bool masked = style.contains(unreadable), ro = style.contains(readOnly);
  // rightAlign wins over centerAlign when both are set. Left is what remains, so leftAlign itself
  // is not tested.
  Qt::Alignment align = style.contains(rightAlign) ? Qt::AlignRight : style.contains(centerAlign) ? Qt::AlignHCenter
                                                                                                 : Qt::AlignLeft;
  kvt::ui::createWidget(*this, parent, rect, style, [masked, ro, align](QWidget *area) {
    auto *edit = new QLineEdit(area);
    edit->setMaxLength(static_cast<int>(defaultLimit));
    edit->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit->setReadOnly(ro);
    edit->setAlignment(align | Qt::AlignVCenter);
    return edit;
  });
}

IEntryField &IEntryField::setLimit(unsigned long characters)
{
  *limit_ = characters;
  kvt::ui::withWidget<QLineEdit>(*this, [characters](QLineEdit &edit) {
    // The field takes at most 32767, which also keeps the conversion to int in range. limit()
    // still returns the number asked for: after setLimit(100000) it gives 100000.
    edit.setMaxLength(characters > 32767 ? 32767 : static_cast<int>(characters));
  });
  return *this;
}

unsigned long IEntryField::limit() const
{
  return *limit_;
}

IEntryField &IEntryField::enableReadOnly(bool on)
{
  *readOnly_ = on;
  // The atomic is set before this, so isReadOnly gives the new value without depending on the
  // widget.
  kvt::ui::withWidget<QLineEdit>(*this, [on](QLineEdit &edit) { edit.setReadOnly(on); });
  return *this;
}

bool IEntryField::isReadOnly() const
{
  return *readOnly_;
}

IEntryField &IEntryField::selectRange(unsigned long start, unsigned long length)
{
  kvt::ui::withWidget<QLineEdit>(*this, [start, length](QLineEdit &edit) {
    // Both values are cut to the text before the conversion to int, because the default length is
    // the largest unsigned long. For "abcde", start 3 with the default length selects 2
    // characters; start 9 becomes 5 with a count of 0.
    int from = static_cast<int>(std::min<unsigned long>(start, static_cast<unsigned long>(edit.text().size())));
    int count = static_cast<int>(std::min<unsigned long>(length, static_cast<unsigned long>(edit.text().size() - from)));
    edit.setSelection(from, count);
  });
  return *this;
}

IString IEntryField::selectedText() const
{
  return kvt::ui::queryWidget<QLineEdit, IString>(*this, [](QLineEdit &edit) {
    return kvt::ui::fromQt(edit.selectedText());
  });
}

IEntryField &IEntryField::removeAll()
{
  // Goes through setText, so clearing takes the same path as any other change of text.
  setText(IString());
  return *this;
}

bool IEntryField::isEmpty() const
{
  return text().isEmpty();
}
