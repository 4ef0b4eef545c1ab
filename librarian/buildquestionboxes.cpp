/*
 * Both build questions go through one helper, so they look and answer alike; only OK lets the
 * build go on, and any other answer counts as no.
 */
#include "librarian/buildquestionboxes.h"

#include "platform/ui/imessagebox.h"

namespace {

bool okToGoOn(const IString &text)
{
  IMessageBox box(nullptr);
  return box.show(text, IMessageBox::okCancelButton | IMessageBox::warningIcon | IMessageBox::applicationModal |
                            IMessageBox::moveable) == IMessageBox::ok;
}

}  // namespace

bool BuildQuestionBoxes::goOnAfterDirectoryError(const IString &text)
{
  return okToGoOn(text);
}

bool BuildQuestionBoxes::goOnWithoutShelf(const IString &text)
{
  return okToGoOn(text);
}
