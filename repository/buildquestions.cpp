/*
 * Builds the texts of the two questions: what failed, the host's reply if there is one, what is
 * left out, and whether to go on.
 */
#include "repository/buildquestions.h"

namespace kvt::catalog {

IString BuildQuestions::directoryErrorText(const IString &message, const IString &directory,
                                           const IString &serverText)
{
  IString text = message + "\n   " + directory + "\n";
  // Without a reply its blank lines go too, so the next sentence follows the directory line
  // directly.
  if (!serverText.isEmpty())
    text += "\n" + serverText + "\n";
  return text + "The contents of this directory will be ignored.\n\n"
                "Do you want to continue to the next directory defined in Setup?";
}

IString BuildQuestions::downloadFailureText(const IString &nameInRepository, const IString &messageBuffer)
{
  IString text = "Download of " + nameInRepository + " failed.\n";
  if (!messageBuffer.isEmpty())
    text += "\n" + messageBuffer + "\n";
  return text + "It will not be included in the catalog.\n\nDo you want to continue?";
}

}  // namespace kvt::catalog
