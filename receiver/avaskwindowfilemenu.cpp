// AVaskWindow: the File menu's commands (process list, open, describe,
// save as).
#include "receiver/avaskwindow.h"

#include <cstring>

#include "descriptor/adescriptor.h"
#include "foundation/adescribewindow.h"
#include "foundation/afiledialog.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/texts.h"
#include "platform/os/paths.h"
#include "platform/ui/beep.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindowguards.h"
#include "receiver/processlistedits.h"
#include "receiver/receiverglobals.h"
#include "receiver/savelines.h"
#include "receiver/viewerstarter.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/mediumfiles.h"

namespace {

// The local file of a descriptor path below the source directory; empty
// when the path is unsafe (absolute, "..", control characters) or absent.
IString sourceFile(const IString &descriptorPath)
{
  // Without a profile there is no source directory to join to, so callers see the same empty
  // result as for a file that was not found.
  if (!vaskProfile) return IString();
  // Rooted at the medium: "\BOOKS\NAME.BOO".
  std::string relative = descriptorPath.str();
  // The leading separators go so that the path joins below the source directory instead of
  // counting as absolute: "\BOOKS\NAME.BOO" becomes "BOOKS\NAME.BOO". For an empty path or one of
  // separators alone, find_first_not_of gives npos and the erase leaves an empty string.
  relative.erase(0, relative.find_first_not_of("\\/"));
  const auto joined = kvt::os::joinRelativePath(vaskProfile->cdromDirectory.text().str(), relative);
  if (!joined) return IString();
  const auto found = kvt::os::resolveCaseInsensitive(*joined);
  return found ? IString(found->string()) : IString();
}

// A string-table text with its "%s" filled in; outside text never becomes
// a format.
// The text with value in its place, then the system's reason when there is
// one ("No such file or directory").
std::string textWith(unsigned long id, const IString &value, int cause)
{
  std::string message = getResourceString(id).str();
  // Only the first "%s" is replaced, and by plain text replacement, so a percent sign in a file
  // name is copied as it stands.
  if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, value.str());
  if (cause != 0) message += std::string(" ") + std::strerror(cause) + ".";
  return message;
}

} // namespace

void AVaskWindow::closeView() { publish(close); }

// The object is not used here; the line is built from the title piece alone.
IString AVaskWindow::objectLine(baseObject *, const IString &piece) { return kvt::receiver::baseLine(piece); }

void AVaskWindow::dropOnProcessList(baseObject *object)
{
  if (processListEdits) processListEdits->addObject(object, false);
}

IBase::Boolean AVaskWindow::addToProcessList()
{
  setWaitPointer(true);
  if (processListEdits) {
    // An object whose pop-up menu was opened outside the selection is added alone. If it belongs
    // to the selection, or no pop-up object is set, the whole selection is added.
    if (popUpObject_ && !popUpObjectSelected_) processListEdits->addObject(popUpObject_, false);
    else processListEdits->addSelected(container_);
  }
  // Cleared after use, or the next command from the menu bar would act on this object again
  // instead of on the selection.
  popUpObject_ = nullptr;
  container_->refresh();
  setWaitPointer(false);
  return true;
}

IBase::Boolean AVaskWindow::removeFromProcessList()
{
  setWaitPointer(true);
  if (processListEdits) {
    if (popUpObject_ && !popUpObjectSelected_) processListEdits->removeObject(popUpObject_, false);
    else processListEdits->removeSelected(container_);
  }
  popUpObject_ = nullptr;
  setWaitPointer(false);
  return true;
}

void AVaskWindow::fileMenuShowing() {}

void AVaskWindow::describe()
{
  // The slot is held until the method returns, so it covers the whole modal run. While another
  // dialog has it, the command only beeps.
  kvt::receiver::DialogSlot slot(dialogShown_);
  if (!slot.taken()) return kvt::beep();
  ADescribeWindow window(this, aDescriptor ? aDescriptor->desFileCreated : 0, 15000, IWindow::desktopWindow(),
                         ADescribeWindow::defaultFramingSpec(), ADescribeWindow::defaultStyle(),
                         ADescribeWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  window.showModally();
}

void AVaskWindow::editTitle() {}

void AVaskWindow::closeCommand() { closeView(); }

IBase::Boolean AVaskWindow::viewContents() { return true; }

IBase::Boolean AVaskWindow::openSelected()
{
  // Here the pop-up object wins even when it is part of the selection. It is cleared before the
  // viewer starts, so every way out leaves it unset.
  if (popUpObject_) {
    baseObject *object = popUpObject_;
    popUpObject_ = nullptr;
    return openInViewer(object);
  }
  const auto selected = selectedObjects();
  if (selected.empty()) {
    showErrorMessage("%s", getResourceString(10003).str().c_str());
    return true;
  }
  // With several objects selected, only the first in the selection cursor's order is opened.
  return openInViewer(selected.front());
}

// Object types other than SHELF and FILE are passed over without a message, as is a null object.
IBase::Boolean AVaskWindow::openInViewer(baseObject *object)
{
  if (!object) return true;
  const IString type = object->objectType();
  if (type == "SHELF") {
    auto *shelf = dynamic_cast<groupObject *>(object);
    const IString name = (shelf ? shelf->groupName() : object->fileName()) + ".BKS";
    const fileObject *file = shelf ? shelf->fileObjectPtr() : nullptr;
    const IString local = file ? sourceFile(file->filePath()) : IString();
    // A shelf whose file is not found locally is still handed to the viewer under its bare name
    // with ".BKS" added, whereas a file in the same position ends in an error message.
    startReceiverViewer(local.isEmpty() ? name : local, "READQVXW");
  } else if (type == "FILE") {
    auto *file = dynamic_cast<fileObject *>(object);
    if (!file || object->fileType() == "BKINDEX") return true;
    const IString local = sourceFile(file->filePath());
    if (local.isEmpty()) {
      showErrorMessage("%s",
                       (kvt::transfer::MediumFiles::shownPath(file->filePath()) + " " + getResourceString(10009)).str().c_str());
      return true;
    }
    startReceiverViewer(local, isBookOrShelfFile(object) ? "READQVXW" : "");
  }
  return true;
}

void AVaskWindow::openAnotherSource() { publish(openSource); }

IBase::Boolean AVaskWindow::saveAs()
{
  const IString proposed = vaskProfile ? vaskProfile->saveAsFileName() : IString("VASK.LST");
  AFileDialog dialog(AFileDialog::save, this, getResourceString(10004), proposed, IString(), "All types (*.*) | *.*|");
  if (!dialog.pressedOK()) return true;
  const IString file = dialog.fileName();
  // The name is remembered before anything is written, so a save that fails still proposes it the
  // next time.
  if (vaskProfile) vaskProfile->setSaveAsFileName(file);
  lastSaveAsFile_ = file;
  std::vector<IString> lines;
  for (ICnrObj *o : container_->objects()) {
    auto *object = dynamic_cast<baseObject *>(o);
    // The report holds what the view shows: objects hidden by the filter are left out, and the
    // rest keep the container's order.
    if (!object || container_->isFiltered(object)) continue;
    const auto pieces = kvt::receiver::titlePieces(object->title(), titleWidth_);
    // A title is cut into pieces for titleWidth_. The first piece goes into the object's own line
    // and each further one gets a continuation line, so three pieces make three lines. front()
    // relies on there being at least one piece, even for an empty title.
    lines.push_back(objectLine(object, pieces.front()));
    for (std::size_t i = 1; i < pieces.size(); ++i) lines.push_back(kvt::receiver::continuationLine(pieces[i]));
  }
  int cause = 0;
  // On failure the report's cause is turned into the system's reason at the end of the message;
  // success passes 0, which adds none.
  switch (kvt::receiver::writeReport(file.str(), lines, &cause)) {
    case kvt::receiver::ReportResult::openFailed:
      showErrorMessage("%s", textWith(10007, file, cause).c_str());
      break;
    case kvt::receiver::ReportResult::writeFailed:
      showErrorMessage("%s", textWith(10005, file, cause).c_str());
      break;
    case kvt::receiver::ReportResult::written:
      showInformationMessage(nullptr, "%s", textWith(10006, file, 0).c_str());
      break;
  }
  return true;
}
