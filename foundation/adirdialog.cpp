/*
 * Lets the user pick a directory from a tree that is read from disk step by step. The frame lists
 * each root's children at the start, and treeExpanded() lists one level below the entry being
 * opened, so a visible entry already knows whether it has children. Selecting an entry copies its
 * path to the entry field, and OK takes whatever text the field holds then. All ways out go
 * through end(), which stores the result before the modal run stops; ADirDialog copies it from the
 * frame.
 */
#include "foundation/adirdialog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "foundation/mprogressobject.h"
#include "foundation/texts.h"
#include "platform/os/ithread.h"
#include "platform/os/mounttable.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnremphasisevent.h"
#include "platform/ui/icnrevent.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/ikeyboardevent.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/isetcanvas.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long canvasId = 32776;
constexpr unsigned long okText = 10301;
constexpr unsigned long cancelText = 10306;
constexpr long frameWidth = 480;
constexpr long frameHeight = 400;

IRectangle centred()
{
  const ISize desktop = IWindow::desktopWindow()->size();
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

std::string childPath(const std::string &parent, const std::string &name)
{
  // The root already ends in a slash: "/" and "usr" give "/usr", while "/usr" and "lib" give
  // "/usr/lib".
  return parent == "/" ? "/" + name : parent + "/" + name;
}

}  // namespace

namespace kvt::foundation {

std::vector<std::string> directoryRoots()
{
  std::vector<std::string> roots{"/"};
  const auto add = [&roots](const std::string &path) {
    // Duplicates are found by comparing text, so two spellings of one directory would both stay in
    // the list.
    if (!path.empty() && std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(path);
  };
  if (const char *home = std::getenv("HOME"); home && *home == '/') {
    // Trailing slashes go, so that "/home/user/" matches a mount point written "/home/user". A
    // lone "/" is kept and then dropped by add() as a duplicate. A relative HOME is ignored.
    std::string path = home;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code ec;
    if (fs::is_directory(path, ec)) add(path);
  }
  for (const kvt::os::MountEntry &mount : kvt::os::MountTable::drives()) add(mount.mountPoint.string());
  return roots;
}

std::vector<std::string> subDirectories(const std::string &path)
{
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code form a directory that cannot be opened throws nothing and yields an empty
  // list.
  fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  // The listing ends at the first entry that cannot be read.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    // is_directory() follows symbolic links, so a link to a directory is listed as well. An entry
    // whose type cannot be found out is left out.
    if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kvt::foundation

ADirDialogFrame::ADirDialogFrame(IWindow *owner)
    : IFrameWindow(frameId, IWindow::desktopWindow(), owner, centred(), IFrameWindow::defaultStyle(),
                   "Select a Directory"),
      owner_(owner)
{
  canvas_ = new IMultiCellCanvas(canvasId, this, this);
  entryField_ = new IEntryField(entryFieldId, canvas_, canvas_);
  container_ = new ICnrCtl(containerId, canvas_, canvas_, IRectangle(),
                           ICnrCtl::defaultStyle() | ICnrCtl::treeView);
  buttonCanvas_ = new ISetCanvas(buttonCanvasId, canvas_, canvas_);
  okButton_ = new IPushButton(okId, buttonCanvas_, buttonCanvas_, IRectangle(),
                              IPushButton::defaultStyle() | IPushButton::defaultButton);
  cancelButton_ = new IPushButton(cancelId, buttonCanvas_, buttonCanvas_);
  okButton_->setText(getResourceString(okText));
  cancelButton_->setText(getResourceString(cancelText));
  container_->showTreeView();

  canvas_->addToCell(entryField_, 3, 2);
  canvas_->addToCell(container_, 3, 4);
  canvas_->addToCell(buttonCanvas_, 3, 6);
  canvas_->setColumnWidth(3, IMultiCellCanvas::defaultCellWidth(), true);
  canvas_->setRowHeight(4, IMultiCellCanvas::defaultCellHeight(), true);
  canvas_->setColumnWidth(5, IMultiCellCanvas::defaultCellWidth(), false);
  canvas_->setRowHeight(7, IMultiCellCanvas::defaultCellHeight(), false);
  canvas_->setBackgroundColor(IColor(192, 192, 192));
  setClient(canvas_);

  // The three handler bases each bring a handleEventsFor(), so the calls have to name the base
  // they mean.
  ICommandHandler::handleEventsFor(this);
  ICnrHandler::handleEventsFor(container_);
  IKeyboardHandler::handleEventsFor(entryField_);
  // Comes last because it fills container_.
  scanRoots();
}

ADirDialogFrame::~ADirDialogFrame()
{
  // The handlers are detached while the controls they watch still exist.
  IKeyboardHandler::stopHandlingEventsFor(entryField_);
  ICnrHandler::stopHandlingEventsFor(container_);
  ICommandHandler::stopHandlingEventsFor(this);
  // The container refers to entries that items_ owns. It is emptied here, before it is deleted and
  // before items_ is destroyed after this body.
  container_->removeAllObjects();
  delete okButton_;
  delete cancelButton_;
  delete buttonCanvas_;
  delete container_;
  delete entryField_;
  delete canvas_;
}

void ADirDialogFrame::scanRoots()
{
  setMousePointer(iPointerWait);
  const std::vector<std::string> roots = kvt::foundation::directoryRoots();
  MProgressObject progress(static_cast<double>(roots.size()), 0);
  for (size_t i = 0; i < roots.size(); ++i) {
    progress.updateIndicatorText("Scanning drives...", static_cast<int>(i + 1));
    // A root's sub-directories are listed now, so that it shows whether it
    // can be opened; theirs when it is opened.
    fill(addItem(roots[i], roots[i], nullptr));
  }
  progress.closeProgressWindow();
  setMousePointer(IPointerHandle());
}

ADirDialogItem *ADirDialogFrame::addItem(const IString &shownName, const IString &path, ADirDialogItem *parent)
{
  // The entries are held by pointer, so their addresses stay valid for the container when the
  // vector grows.
  items_.push_back(std::make_unique<ADirDialogItem>(shownName, path));
  ADirDialogItem *item = items_.back().get();
  container_->addObject(item, parent);
  return item;
}

void ADirDialogFrame::fill(ADirDialogItem *item)
{
  if (item->isFilled()) return;
  // Marked before the listing, so an empty or unreadable directory is not read again. Directories
  // created later therefore do not show up in this dialog.
  item->setFilled();
  const std::string path = item->path().str();
  std::vector<ICnrObj *> children;
  for (const std::string &name : kvt::foundation::subDirectories(path)) {
    items_.push_back(std::make_unique<ADirDialogItem>(name, childPath(path, name)));
    children.push_back(items_.back().get());
  }
  container_->addObjects(children, item);
}

ADirDialogItem *ADirDialogFrame::itemFor(const IString &path) const
{
  // A path can occur twice, for example the home directory as a root and again below "/". The
  // entry that was added first is returned.
  for (const auto &item : items_)
    if (item->path() == path) return item.get();
  return nullptr;
}

bool ADirDialogFrame::treeExpanded(ICnrEvent &event)
{
  // The opened entry's children become visible: list theirs, so that each
  // shows whether it can be opened in turn.
  setMousePointer(iPointerWait);
  for (ICnrObj *child : container_->childObjects(event.object())) fill(static_cast<ADirDialogItem *>(child));
  setMousePointer(IPointerHandle());
  return true;
}

bool ADirDialogFrame::selectedChanged(ICnrEmphasisEvent &event)
{
  // Only an entry that gains the emphasis counts; one that loses it must not overwrite the field.
  if (!event.acquired() || !event.object()) return false;
  entryField_->setText(static_cast<ADirDialogItem *>(event.object())->path());
  okButton_->enable();
  return true;
}

bool ADirDialogFrame::key(IKeyboardEvent &)
{
  // The key reaches the field after this handler: look at the field once
  // it has.
  IThread::current().postTask([this, alive = std::weak_ptr<bool>(alive_)] {
    // The weak pointer expires with the frame, so a task that runs too late does not touch the
    // deleted controls.
    if (alive.lock()) updateOK();
  });
  return false;
}

void ADirDialogFrame::updateOK() { okButton_->enable(!entryField_->text().isEmpty()); }

bool ADirDialogFrame::command(ICommandEvent &event)
{
  switch (event.commandId()) {
  case okId:
    // With an empty field the command is still consumed, but the dialog stays open.
    if (!entryField_->text().isEmpty()) end(true);
    return true;
  case cancelId:
    end(false);
    return true;
  default:
    return false;
  }
}

bool ADirDialogFrame::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  // Closing the window counts as Cancel.
  end(false);
  return true;
}

void ADirDialogFrame::end(bool ok)
{
  ok_ = ok ? 1 : 0;
  // Stored before dismiss(), since the caller reads both results once showModally() has returned.
  // Cancel leaves an empty path.
  chosen_ = ok ? entryField_->text() : IString();
  dismiss(ok_);
}

ADirDialog::ADirDialog(IWindow *owner)
{
  ADirDialogFrame frame(owner);
  frame.showModally();
  ok_ = frame.pressedOK();
  dirName_ = frame.chosenPath();
}

ADirDialog::~ADirDialog() = default;
