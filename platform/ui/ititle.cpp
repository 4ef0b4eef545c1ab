/*
 * Joins three text parts into one title and writes it to the frame's title bar whenever a part is
 * set. Without a frame the parts are still kept and joined.
 */
#include "platform/ui/ititle.h"

#include "platform/ui/iwindow.h"

ITitle::ITitle(IWindow *frame, const IString &title, const IString &viewText)
    : frame_(frame), title_(title), view_(viewText)
{
  // Given no texts, the title is what the frame's title bar shows already.
  if (title_.isEmpty() && view_.isEmpty()) {
    if (frame_)
      title_ = frame_->text();
    return;
  }
  apply();
}

ITitle &ITitle::setTitleText(const IString &text)
{
  title_ = text;
  apply();
  return *this;
}

ITitle &ITitle::setObjectText(const IString &text)
{
  object_ = text;
  apply();
  return *this;
}

ITitle &ITitle::setViewText(const IString &text)
{
  view_ = text;
  apply();
  return *this;
}

IString ITitle::text() const
{
  IString out;
  for (const IString *part : {&title_, &object_, &view_}) {
    if (part->isEmpty())
      continue;
    // Title "A", no object and view "B" give "A - B", with no doubled separator.
    if (!out.isEmpty())
      out += " - ";
    out += *part;
  }
  return out;
}

void ITitle::apply()
{
  if (frame_)
    frame_->setText(text());
}
