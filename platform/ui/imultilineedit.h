#pragma once

#include "platform/ui/icontrol.h"

#include <atomic>

// IMultiLineEdit: a box of several lines of plain text. Its text uses CR LF
// between lines, as the suite expects; lines are counted from 0.
class IMultiLineEdit : public IControl {
public:
  static const Style readOnly;
  static const Style wordWrap;
  static const Style horizontalScroll;
  static const Style verticalScroll;
  static const Style border;
  static const Style ignoreTab;  // Tab moves the focus on instead of entering a tab
  static Style defaultStyle();

  IMultiLineEdit(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
                 const Style &style = defaultStyle());

  IString text() const override;
  IWindow &setText(const IString &text) override;
  IMultiLineEdit &addAsLast(const IString &text);
  // Adds text at the end of a log the field shows: when the whole is then
  // longer than most characters, the field holds marker, a line end and
  // the last keep characters of it. Characters are counted as the suite's
  // text counts them (a line end is CR LF, two). Only the text added and
  // the lines cut are laid out again, not the whole field.
  IMultiLineEdit &addKeepingTail(const IString &text, unsigned long most, unsigned long keep, const IString &marker);

  // A text longer than the limit is cut to it. What the user types or pastes
  // past it is left out at the insertion, with a note at the cursor; what
  // the field holds stays.
  IMultiLineEdit &setLimit(unsigned long characters);
  // A grey note shown while the field is empty; it is no part of the text.
  IMultiLineEdit &setEmptyNote(const IString &note);
  IString emptyNote() const;
  unsigned long limit() const;
  IMultiLineEdit &enableReadOnly(bool on = true);
  bool isReadOnly() const;
  IMultiLineEdit &enableWordWrap(bool on = true);
  bool isWordWrap() const;

  unsigned long numberOfLines() const;
  unsigned long visibleLines() const;
  // The line shown at the top.
  IMultiLineEdit &setTop(unsigned long line);
  unsigned long top() const;

private:
  std::shared_ptr<std::atomic<unsigned long>> limit_;
  std::shared_ptr<std::atomic<bool>> readOnly_;
  std::shared_ptr<std::atomic<bool>> wrap_;
};
