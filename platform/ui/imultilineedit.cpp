/*
 * Shows and edits plain text through a PlainTextEdit widget made in the constructor. Calls on the
 * control reach the widget through withWidget and queryWidget, and text is converted between CR LF
 * and LF on the way. The length limit is an atomic shared by the control and the widget, which
 * checks it when its text changes and cuts what an insertion brought past it. Additions by the
 * program go through insertQuietly, so the same check applies without a note. The read-only and
 * wrap states are kept beside the widget and answered without asking it.
 */
#include "platform/ui/imultilineedit.h"

#include "platform/ui/internal/qtbridge.h"

#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <functional>

using kvt::style::bit;

const IMultiLineEdit::Style IMultiLineEdit::readOnly(bit(40));
const IMultiLineEdit::Style IMultiLineEdit::wordWrap(bit(41));
const IMultiLineEdit::Style IMultiLineEdit::horizontalScroll(bit(42));
const IMultiLineEdit::Style IMultiLineEdit::verticalScroll(bit(43));
const IMultiLineEdit::Style IMultiLineEdit::border(bit(44));
const IMultiLineEdit::Style IMultiLineEdit::ignoreTab(bit(45));

namespace {

constexpr unsigned long defaultLimit = 32767;

// Takes plain text only, from the clipboard or a drop. Qt's own insertion
// crashes on the clipboard's data when the clipboard is empty (Ctrl+V with
// nothing copied), so it is never reached.
// Holds its text to the limit: what an insertion brings past it is left out
// at the insertion, so nothing the field already holds is lost, and the
// user is told in a note at the cursor.
class PlainTextEdit : public QPlainTextEdit {
public:
  PlainTextEdit(QWidget *parent, std::shared_ptr<std::atomic<unsigned long>> limit)
      : QPlainTextEdit(parent), limit_(std::move(limit))
  {
    // The document emits contentsChange before the edit emits textChanged, so holdInsertion finds
    // the place and size of the change already recorded.
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
      insertionEnd_ = position + added;
      inserted_ = added;
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { holdInsertion(); });
  }

  // An insertion by the program (appended lines) is held without a note.
  void insertQuietly(const std::function<void()> &insert)
  {
    // The flag covers the whole insertion because textChanged, and with it holdInsertion, runs
    // inside insert().
    quiet_ = true;
    insert();
    quiet_ = false;
  }

protected:
  bool canInsertFromMimeData(const QMimeData *source) const override
  {
    return source && source->hasText() && !isReadOnly();
  }
  void insertFromMimeData(const QMimeData *source) override
  {
    if (!canInsertFromMimeData(source))
      return;
    const QString text = source->text();
    if (text.isEmpty())
      return;
    // textCursor() returns a copy: insertText replaces the user's selection through it, and
    // setTextCursor then puts the visible cursor after the new text.
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
    ensureCursorVisible();
  }

private:
  void holdInsertion()
  {
    // Qt counts positions in int, so a larger limit is brought down to INT_MAX before the cast.
    const int limit = static_cast<int>(std::min<unsigned long>(*limit_, INT_MAX));
    // characterCount() includes the final paragraph separator, so an empty document gives 1 and a
    // length of 0.
    const int length = document()->characterCount() - 1;
    const int over = length - limit;
    // A change that added nothing is let through even when the text is over the limit, so deleting
    // never costs further text.
    if (over <= 0 || inserted_ <= 0)
      return;
    const int end = std::min(insertionEnd_, length);
    // Cuts from the end of the insertion, not of the document. With a limit of 10, 8 characters
    // held and 5 inserted at position 3, the length is 13, the insertion ends at 8 and over is 3:
    // positions 5 to 8 go, which leaves the first 2 inserted characters and all 8 held.
    const int cut = std::min({over, inserted_, end});
    const int offered = inserted_;
    // Cleared before the removal below, which changes the text and so enters this method again.
    inserted_ = 0;
    QTextCursor cursor(document());
    cursor.setPosition(end - cut);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (quiet_)
      return;
    // cut equals offered when the field had no room left, so nothing of the insertion stayed.
    const QString note = cut == offered
                             ? QStringLiteral("The field holds at most %1 characters and is full: nothing was inserted.")
                                   .arg(limit)
                             : QStringLiteral("The field holds at most %1 characters: the last %2 of the %3 "
                                              "characters inserted were left out.")
                                   .arg(limit)
                                   .arg(cut)
                                   .arg(offered);
    QToolTip::showText(viewport()->mapToGlobal(cursorRect().bottomLeft()), note, this);
  }

  std::shared_ptr<std::atomic<unsigned long>> limit_;
  int insertionEnd_ = 0;
  int inserted_ = 0;
  bool quiet_ = false;
};

// The widget's text uses LF; the suite's uses CR LF.
QString toWidget(const IString &text)
{
  QString t = kvt::ui::toQt(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t;
}

IString fromWidget(const QString &text)
{
  // A line end that came in as a lone LF also goes out as CR LF, so text() need not return exactly
  // what setText was given.
  QString t = text;
  t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return kvt::ui::fromQt(t);
}

// Cuts the text at its end to a lowered limit.
void keepLimit(QPlainTextEdit &edit, unsigned long limit)
{
  QString t = edit.toPlainText();
  if (static_cast<unsigned long>(t.size()) <= limit)
    return;
  QTextCursor cursor = edit.textCursor();
  // setPlainText moves the cursor to the start, so its position is saved and put back, at most at
  // the new end: 50 becomes 20 under a limit of 20.
  int position = cursor.position();
  // Keeps the edit from emitting textChanged, so holdInsertion does not run on this replacement.
  QSignalBlocker block(&edit);
  edit.setPlainText(t.left(static_cast<int>(limit)));
  cursor = edit.textCursor();
  cursor.setPosition(std::min(position, static_cast<int>(limit)));
  edit.setTextCursor(cursor);
}

} // namespace

IMultiLineEdit::Style IMultiLineEdit::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop | border | verticalScroll | wordWrap;
}

IMultiLineEdit::IMultiLineEdit(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                               const Style &style)
    : limit_(std::make_shared<std::atomic<unsigned long>>(defaultLimit)),
      readOnly_(std::make_shared<std::atomic<bool>>(style.contains(readOnly))),
      wrap_(std::make_shared<std::atomic<bool>>(style.contains(wordWrap)))
{
  (void)owner;
  setId(id);
  bool ro = style.contains(readOnly), wrap = style.contains(wordWrap), tabMoves = style.contains(ignoreTab);
  bool frame = style.contains(border), hscroll = style.contains(horizontalScroll),
       vscroll = style.contains(verticalScroll);
  // A local copy, because naming limit_ in the lambda would capture this instead; the widget thus
  // holds its own share of the limit.
  auto limit = limit_;
  kvt::ui::createWidget(*this, parent, rect, style, [=](QWidget *area) {
    auto *edit = new PlainTextEdit(area, limit);
    edit->setReadOnly(ro);
    edit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setTabChangesFocus(tabMoves);
    if (!frame)
      edit->setFrameShape(QFrame::NoFrame);
    edit->setHorizontalScrollBarPolicy(hscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(vscroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    return edit;
  });
}

IString IMultiLineEdit::text() const
{
  return kvt::ui::queryWidget<QPlainTextEdit, IString>(*this, [](QPlainTextEdit &edit) {
    return fromWidget(edit.toPlainText());
  });
}

IWindow &IMultiLineEdit::setText(const IString &text)
{
  unsigned long limit = *limit_;
  kvt::ui::withWidget<QPlainTextEdit>(*this, [text, limit](QPlainTextEdit &edit) {
    // Cut after the conversion, so a line end counts as one character towards the limit. As the
    // text then fits, holdInsertion has nothing to remove and shows no note.
    QString t = toWidget(text);
    if (static_cast<unsigned long>(t.size()) > limit)
      t.truncate(static_cast<int>(limit));
    edit.setPlainText(t);
  });
  return *this;
}

IMultiLineEdit &IMultiLineEdit::addAsLast(const IString &text)
{
  kvt::ui::withWidget<QPlainTextEdit>(*this, [text](QPlainTextEdit &edit) {
    const QString t = toWidget(text);
    // The cast relies on the constructor having created the widget as a PlainTextEdit.
    static_cast<PlainTextEdit &>(edit).insertQuietly([&edit, &t] {
      // A separate cursor adds at the end without replacing what the user has selected.
      QTextCursor cursor(edit.document());
      cursor.movePosition(QTextCursor::End);
      cursor.insertText(t);
    });
  });
  return *this;
}

namespace {

// Length of a widget text as the suite counts it: a line end is CR LF.
long suiteLength(const QString &widgetText)
{
  // For example, "a", LF, "b" is 3 characters in the widget and 4 here.
  return static_cast<long>(widgetText.size() + widgetText.count(QLatin1Char('\n')));
}

// The widget position after the first `count` characters of the document
// as the suite counts them. A count that ends between the CR and the LF of
// a line end gives the position before it: the LF stays, as a line end.
int positionAfter(const QTextDocument &document, long count)
{
  // Walks the blocks and takes each one's text plus 2 for its line end off the count. For "ab",
  // LF, "cd", a count of 2 or 3 gives position 2, 4 gives 3 and 5 gives 4. In the last block the
  // count is held to the block's text.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const long text = block.length() - 1;
    const bool last = !block.next().isValid();
    if (last || count <= text) return block.position() + static_cast<int>(std::min(count, text));
    if (count < text + 2) return block.position() + static_cast<int>(text);
    count -= text + 2;
  }
  return 0;
}

// The end of a widget text that holds its last `keep` characters as the
// suite counts them (with a lone LF on top where the count ends inside a
// line end).
QString tailOf(const QString &text, long keep)
{
  // Walks back from the end until the next character would not fit. For "ab", LF, "cd", a keep of
  // 5 gives "b", LF, "cd"; a keep of 3 has room for half the line end and gives LF, "cd".
  qsizetype start = text.size();
  long held = 0;
  while (start > 0) {
    const long next = text[start - 1] == QLatin1Char('\n') ? 2 : 1;
    if (held + next > keep) {
      if (next == 2 && held + 1 == keep) --start;
      break;
    }
    held += next;
    --start;
  }
  return text.mid(start);
}

} // namespace

// Has three cases: the whole fits in most and is appended; the added text alone fills keep and
// replaces everything; or the oldest held text gives way to the marker. The marker and its line
// end come on top of the keep characters. keep must not exceed most, or the count to cut could
// turn negative. A keep well below most makes cuts rarer, and the field's own limit applies as
// well.
IMultiLineEdit &IMultiLineEdit::addKeepingTail(const IString &text, unsigned long most, unsigned long keep,
                                               const IString &marker)
{
  kvt::ui::withWidget<QPlainTextEdit>(*this, [text, most, keep, marker](QPlainTextEdit &edit) {
    QTextDocument &document = *edit.document();
    // A log keeps no undo history: it would hold every cut line.
    const bool undo = document.isUndoRedoEnabled();
    // Turning undo off also clears the steps recorded so far, so the user cannot undo earlier
    // edits after this call.
    document.setUndoRedoEnabled(false);
    const QString added = toWidget(text);
    const QString top = toWidget(marker) + QLatin1Char('\n');
    const long addedLength = suiteLength(added);
    // The widget's characters plus one CR for each line end: "ab", LF, "cd" has a characterCount
    // of 6 and 2 blocks, which makes 5 + 1 = 6.
    const long heldLength = document.characterCount() - 1 + document.blockCount() - 1;
    static_cast<PlainTextEdit &>(edit).insertQuietly([&] {
      QTextCursor cursor(&document);
      if (static_cast<unsigned long>(heldLength + addedLength) <= most) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(added);
      } else if (static_cast<unsigned long>(addedLength) >= keep) {
        // Nothing held stays: the field is set to the added text's tail.
        edit.setPlainText(top + tailOf(added, static_cast<long>(keep)));
      } else {
        // Selects the oldest text up to what must go. With most 100, keep 60, 90 held and 20
        // added, the first 50 go and 40 + 20 stay. As the added text is shorter than keep here,
        // some held text remains.
        cursor.setPosition(positionAfter(document, heldLength + addedLength - static_cast<long>(keep)),
                           QTextCursor::KeepAnchor);
        // Replaces the selection, so the cut and the marker are one edit at the top and the
        // remaining lines stay in place.
        cursor.insertText(top);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(added);
      }
    });
    document.setUndoRedoEnabled(undo);
  });
  return *this;
}

// The shared limit is stored first, so later insertions are held to it even when the present text
// fits and keepLimit changes nothing.
IMultiLineEdit &IMultiLineEdit::setLimit(unsigned long characters)
{
  *limit_ = characters;
  kvt::ui::withWidget<QPlainTextEdit>(*this, [characters](QPlainTextEdit &edit) { keepLimit(edit, characters); });
  return *this;
}

IMultiLineEdit &IMultiLineEdit::setEmptyNote(const IString &note)
{
  kvt::ui::withWidget<QPlainTextEdit>(*this, [note](QPlainTextEdit &edit) {
    edit.setPlaceholderText(toWidget(note));
  });
  return *this;
}

IString IMultiLineEdit::emptyNote() const
{
  return kvt::ui::queryWidget<QPlainTextEdit, IString>(*this, [](QPlainTextEdit &edit) {
    return fromWidget(edit.placeholderText());
  });
}

unsigned long IMultiLineEdit::limit() const
{
  return *limit_;
}

IMultiLineEdit &IMultiLineEdit::enableReadOnly(bool on)
{
  *readOnly_ = on;
  kvt::ui::withWidget<QPlainTextEdit>(*this, [on](QPlainTextEdit &edit) { edit.setReadOnly(on); });
  return *this;
}

bool IMultiLineEdit::isReadOnly() const
{
  return *readOnly_;
}

IMultiLineEdit &IMultiLineEdit::enableWordWrap(bool on)
{
  *wrap_ = on;
  kvt::ui::withWidget<QPlainTextEdit>(*this, [on](QPlainTextEdit &edit) {
    edit.setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  });
  return *this;
}

bool IMultiLineEdit::isWordWrap() const
{
  return *wrap_;
}

// Without wrapping a block is one line. With wrapping the lines of the block layouts are added up,
// so the result depends on the field's width; a block with no laid-out lines counts as one.
unsigned long IMultiLineEdit::numberOfLines() const
{
  return kvt::ui::queryWidget<QPlainTextEdit, unsigned long>(*this, [](QPlainTextEdit &edit) -> unsigned long {
    if (edit.lineWrapMode() == QPlainTextEdit::NoWrap)
      return static_cast<unsigned long>(edit.document()->blockCount());
    unsigned long lines = 0;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
      lines += b.layout() && b.layout()->lineCount() > 0 ? static_cast<unsigned long>(b.layout()->lineCount()) : 1;
    return lines;
  });
}

unsigned long IMultiLineEdit::visibleLines() const
{
  return kvt::ui::queryWidget<QPlainTextEdit, unsigned long>(*this, [](QPlainTextEdit &edit) -> unsigned long {
    // Whole lines only: a viewport 200 pixels high with a spacing of 16 gives 12. The check for
    // zero guards the division.
    int lineHeight = edit.fontMetrics().lineSpacing();
    return lineHeight > 0 ? static_cast<unsigned long>(edit.viewport()->height() / lineHeight) : 0;
  });
}

IMultiLineEdit &IMultiLineEdit::setTop(unsigned long line)
{
  kvt::ui::withWidget<QPlainTextEdit>(*this, [line](QPlainTextEdit &edit) {
    // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels, so the line number is
    // its value; it holds a number past its range to its maximum, and top() may then return less
    // than was set.
    edit.verticalScrollBar()->setValue(static_cast<int>(line));
  });
  return *this;
}

unsigned long IMultiLineEdit::top() const
{
  return kvt::ui::queryWidget<QPlainTextEdit, unsigned long>(*this, [](QPlainTextEdit &edit) {
    return static_cast<unsigned long>(edit.verticalScrollBar()->value());
  });
}
