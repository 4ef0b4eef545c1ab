#include "maintenance/mynotebook.h"
#include "maintenance/amaintenancecontainer.h"

#include <fstream>
#include <map>
#include <sstream>

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/filehelpers.h"
#include "foundation/viewer.h"
#include "ftp/aftpsession.h"
#include "maintenance/shelfedit.h"
#include "maintenance/mdetailswin.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/maintenancewindows.h"
#include "maintenance/mchildwin.h"
#include "maintenance/notebookdelete.h"
#include "platform/ui/icnrhandler.h"
#include "platform/os/atomicfile.h"
#include "platform/os/blockpool.h"
#include "platform/os/paths.h"
#include "platform/os/textfile.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <chrono>
#include <functional>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/base/iexception.h"
#include "platform/ui/iacceleratortable.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/ipageselectevent.h"
#include "platform/ui/istatictext.h"
#include "platform/os/ithread.h"
#include <mutex>
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/listobject.h"
#include "repository/mexceptionfile.h"
#include "receiver/afindwindow.h"
#include "receiver/savelines.h"
#include "foundation/afiledialog.h"

namespace {

constexpr unsigned long acceleratorTableId = 15000;
constexpr unsigned long clientId = 32776;

void registerAccelerators()
{
  static std::once_flag once;
  std::call_once(once, [] {
    IAcceleratorTable::registerTable(acceleratorTableId, {{"Ctrl+F", MyNoteBook::findFirstId},
                                                          {"Ctrl+N", MyNoteBook::findNextId},
                                                          {"Ctrl+P", MyNoteBook::findPreviousId}});
  });
}

template <class R> IContainerColumn::TextFn fieldOf(IString (R::*getter)() const)
{
  return IContainerColumn::textOf<R>(getter);
}

const char crlf[] = "\r\n";

// The commands that read or change records: off while a delete, the
// analysis or a Files View delete runs.
constexpr unsigned long recordItems[] = {MyNoteBook::deleteId,    MyNoteBook::updateReplacedById,
                                         MyNoteBook::viewContentsId, MyNoteBook::detailsMenu,
                                         MyNoteBook::editTitleId, MyNoteBook::excludeId};

// The words of a failed catalogue read, by the read's result.
IString readFailureText(int result, const IString &name, int line, const IString &openFailure)
{
  switch (result) {
  case 1:
    return IString("Catalog file not found - ") + name + crlf + crlf +
           "If you already have softcopy files in the repository," + crlf +
           "you should select \"Create or re-create the catalog\"." + crlf;
  case 2:
    return IString("Catalog file could not be opened - ") + name + " (" + openFailure + ")" + crlf + crlf +
           "The file might be in use by another program." + crlf;
  case 6:
    return IString("The catalog file cannot be checked - ") + name + " (" + openFailure + ")" + crlf + crlf +
           "Try again when the file can be reached." + crlf;
  case 4:
    return IString("Error reading ") + name + crlf + "Line " + IString(line) + " is invalid." + crlf + crlf +
           "You must re-create the catalog.";
  case 5:
    return IString("A network error occured while reading line ") + name + crlf +
           "You might want to re-create the catalog." + crlf + crlf;
  default:
    return IString("A system error occured while reading line ") + name + crlf +
           "You might want to re-create the catalog." + crlf + crlf;
  }
}

} // namespace

IRectangle MyNoteBook::defaultFramingSpec(const ISize &given)
{
  const ISize desktop = given.width() > 0 ? given : kvt::foundation::desktopSize();
  const long w = desktop.width();
  const long h = desktop.height();
  const long width = w < 650 ? w - 50 : w - 100;
  const long height = (h / 4) * 3;
  return IRectangle(IPoint((w - width) / 3, 50), ISize(width, height));
}

IString MyNoteBook::defaultTitle() { return getResourceString(3029); }

IString MyNoteBook::objectCountWords(unsigned long count)
{
  return IString(count) + (count > 1 ? " objects" : " object");
}

MyNoteBook::MyNoteBook(ARepository *repository, IWindow *caller, unsigned long id, IWindow *parent, IWindow *owner,
                       const IRectangle &rectangle, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rectangle, style | IFrameWindow::menuBar, title), repository_(repository),
      callerWindow_(caller)
{
  menuBar_ = new IMenuBar(this);
  IMenuBar &m = *menuBar_;
  m.addSubmenu(fileMenu, getResourceString(10029));
  m.addText(viewContentsId, getResourceString(10033), fileMenu);
  m.addSubmenu(detailsMenu, getResourceString(3050), fileMenu);
  m.addText(selectedObjectId, getResourceString(3051), detailsMenu);
  m.addSeparator(fileMenu);
  m.addText(deleteId, getResourceString(3052), fileMenu);
  m.addText(updateReplacedById, getResourceString(3053), fileMenu);
  m.addText(editTitleId, getResourceString(10082), fileMenu);
  m.addText(excludeId, getResourceString(3054), fileMenu);
  m.addSeparator(fileMenu);
  m.addText(saveAsId, getResourceString(10034), fileMenu);
  m.addText(exitId, getResourceString(3055), fileMenu);
  m.addSubmenu(sortMenu, getResourceString(10047));
  m.addText(sortTitleId, getResourceString(10058), sortMenu);
  m.addText(sortFileNameId, getResourceString(10052), sortMenu);
  m.addText(sortReplacedId, getResourceString(3042), sortMenu);
  m.addText(sortFileTypeId, getResourceString(3043), sortMenu);
  m.addText(sortReferenceCountId, getResourceString(3044), sortMenu);
  m.addSubmenu(findMenu, getResourceString(3056));
  m.addText(findFirstId, getResourceString(10064), findMenu);
  m.addText(findNextId, getResourceString(10065), findMenu);
  m.addText(findPreviousId, getResourceString(10066), findMenu);
  m.addSubmenu(optionsMenu, getResourceString(10067));
  m.addText(selectAllId, getResourceString(10068), optionsMenu);
  m.addText(deselectAllId, getResourceString(10069), optionsMenu);
  m.addText(extendedSelectionId, getResourceString(10087), optionsMenu);
  m.addText(multipleSelectionId, getResourceString(10088), optionsMenu);
  m.addSubmenu(helpMenu, getResourceString(10072));
  m.addText(generalHelpId, getResourceString(10073), helpMenu);
  m.addText(windowHelpId, getResourceString(10074), helpMenu);
  m.disableItem(excludeId);
  m.disableItem(sortReferenceCountId);
  m.disableItem(findNextId);
  m.disableItem(findPreviousId);
  const bool extended = kvt::maintenance::profileSelectionType() == AProfileObject::extendedSelection;
  m.checkItem(extendedSelectionId, extended);
  m.checkItem(multipleSelectionId, !extended);

  registerAccelerators();
  accelerators_ = std::make_unique<IAcceleratorTable>(acceleratorTableId, this);

  clientCanvas_ = new IMultiCellCanvas(clientId, this, this);
  notebook_ = new INotebook(notebookId, clientCanvas_, clientCanvas_);
  notebook_->setMajorTabSize(ISize(105, 30));
  objectCountText_ = new IStaticText(objectCountId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  statusText_ = new IStaticText(statusId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  clientCanvas_->addToCell(notebook_, 1, 1, 2, 1);
  clientCanvas_->addToCell(objectCountText_, 1, 2);
  clientCanvas_->addToCell(statusText_, 2, 2);
  clientCanvas_->setRowHeight(1, IMultiCellCanvas::defaultCellHeight(), true);
  clientCanvas_->setColumnWidth(2, IMultiCellCanvas::defaultCellWidth(), true);
  clientCanvas_->setColumnWidth(1, 160);
  const IRectangle pageRect(IPoint(), ISize(404, 277));
  shelvesCanvas_ = new IMultiCellCanvas(shelvesCanvasId, notebook_, notebook_, pageRect);
  filesCanvas_ = new IMultiCellCanvas(filesCanvasId, notebook_, notebook_, pageRect);
  missingCanvas_ = new IMultiCellCanvas(missingCanvasId, notebook_, notebook_, pageRect);
  shelvesPage_ = notebook_->addLastPage(INotebook::PageSettings(getResourceString(3018)), shelvesCanvas_);
  filesPage_ = notebook_->addLastPage(INotebook::PageSettings(getResourceString(3017)), filesCanvas_);
  missingPage_ = notebook_->addLastPage(INotebook::PageSettings(getResourceString(3020)), missingCanvas_);

  createContainers();
  currentContainer_ = shelvesContainer_;
  setClient(clientCanvas_);
  setAutoDeleteObject();
  // Without all three pages there is nothing to work on: the entry drops
  // the notebook unshown, as after a failed read.
  if (!filesContainer_ || !shelvesContainer_ || !missingContainer_) {
    readFailed_ = true;
    return;
  }

  // The catalogue's bags and strings and the pages' rows are made on this
  // thread by the hundred thousand: fewer, larger pages to touch.
  kvt::os::adviseHugePagesForThreadHeap();
  // The entry drops a notebook whose catalogue could not be read unshown.
  if (readCatalog(repository_) != 0) readFailed_ = true;
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    if (extended) c->setExtendedSelection();
    else c->setMultipleSelection();
  }
}

MyNoteBook::~MyNoteBook()
{
  disconnectFilesViews();
  // The notebook's work is asked to stop first: a box it shows closes with
  // its Cancel answer instead of holding the notebook's thread.
  for (IThread *t : {&deleteThread_, &countThread_})
    if (t->isStarted()) t->requestStop();
  for (std::vector<IThread> *threads : {&sendThreads_, &shortThreads_})
    for (IThread &t : *threads)
      if (t.isStarted()) t.requestStop();
  for (IThread &t : sendThreads_) t.waitFor();
  if (ftpMessageThread_.isStarted()) ftpMessageThread_.stop();
  for (IThread &t : shortThreads_) t.waitFor();
  deleteThread_.waitFor();
  if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
  stopAnalysis();
  countThread_.waitFor();
  ICommandHandler::stopHandlingEventsFor(this);
  if (notebook_) IPageHandler::stopHandlingEventsFor(notebook_);
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    if (!c) continue;
    ICommandHandler::stopHandlingEventsFor(c);
    ICnrMenuHandler::stopHandlingEventsFor(c);
    IKeyboardHandler::stopHandlingEventsFor(c);
  }
  if (shelvesContainer_) ICnrEditHandler::stopHandlingEventsFor(shelvesContainer_);
  accelerators_.reset();
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    if (c) c->removeAllObjects();
  }
  delete filesContainer_;
  delete shelvesContainer_;
  delete missingContainer_;
  for (auto *c : filesColumns_) delete c;
  for (auto *c : shelvesColumns_) delete c;
  for (auto *c : missingColumns_) delete c;
  delete shelvesCanvas_;
  delete filesCanvas_;
  delete missingCanvas_;
  delete objectCountText_;
  delete statusText_;
  delete notebook_;
  delete clientCanvas_;
  delete menuBar_;
}

IPageHandle MyNoteBook::page(int position) const
{
  return position == 1 ? shelvesPage_ : position == 2 ? filesPage_ : missingPage_;
}

MyNoteBook &MyNoteBook::initializePart()
{
  if (!filesContainer_ || !shelvesContainer_ || !missingContainer_) return *this;
  return makeConnections();
}

MyNoteBook &MyNoteBook::makeConnections()
{
  enableNotification();
  notebook_->enableNotification();
  ICommandHandler::handleEventsFor(this);
  IPageHandler::handleEventsFor(notebook_);
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    ICommandHandler::handleEventsFor(c);
    ICnrMenuHandler::handleEventsFor(c);
  }
  IKeyboardHandler::handleEventsFor(filesContainer_);
  IKeyboardHandler::handleEventsFor(shelvesContainer_);
  ICnrEditHandler::handleEventsFor(shelvesContainer_);
  connectFilesViews();
  return *this;
}

void MyNoteBook::createContainers()
{
  const IString heading = getResourceString(3015);
  const unsigned long charWidth = std::max(1ul, IFont(objectCountText_).avgCharWidth());
  const unsigned long split =
      std::min<unsigned long>(60 * charWidth, static_cast<unsigned long>(defaultFramingSpec().width() / 2));
  auto build = [&](unsigned long id, IMultiCellCanvas *canvas, IContainerColumn **columns, std::size_t count,
                   const char *failure) -> ICnrCtl * {
    AMaintenanceContainer *container = nullptr;
    try {
      container = new AMaintenanceContainer(this, id, canvas, canvas);
    } catch (const IException &exception) {
      IMessageBox box(this);
      box.setTitle("Error");
      box.show(failure, IMessageBox::okButton | IMessageBox::informationIcon);
      showExceptionMessage("XXXXXX", exception);
      return nullptr;
    }
    container->setExtendedSelection();
    container->setTitle(heading);
    canvas->addToCell(container, 1, 1);
    canvas->setColumnWidth(1, IMultiCellCanvas::defaultCellWidth(), true);
    canvas->setRowHeight(1, IMultiCellCanvas::defaultCellHeight(), true);
    for (std::size_t k = 0; k < count; ++k) {
      columns[k]->showSeparators(k == 0 ? IContainerColumn::horizontalSeparator : IContainerColumn::bothSeparators);
      container->addColumn(columns[k]);
    }
    container->setRefreshOn();
    container->showDetailsView();
    columns[0]->setDisplayWidth(90 * charWidth);
    container->setDetailsViewSplit(columns[0], split);
    return container;
  };
  using B = ACatalogBaseObject;
  using F = ACatalogFileObject;
  kvt::maintenance::makeRecordColumns(filesColumns_, true);
  filesContainer_ = build(filesContainerId, filesCanvas_, filesColumns_, 5, "Error starting Files container control");
  kvt::maintenance::makeRecordColumns(shelvesColumns_, false);
  delete shelvesColumns_[0];
  shelvesColumns_[0] = new IContainerColumn(fieldOf<B>(&B::title), IContainerColumn::storeWith(&B::setTitle),
                                            getResourceString(3002));
  shelvesContainer_ =
      build(shelvesContainerId, shelvesCanvas_, shelvesColumns_, 4, "Error starting Shelves Container control");
  missingColumns_[0] = new IContainerColumn(fieldOf<B>(&B::title), getResourceString(3036));
  missingColumns_[1] = new IContainerColumn(fieldOf<B>(&B::fileName), getResourceString(3037));
  missingColumns_[2] = new IContainerColumn(fieldOf<B>(&B::hostFileType), getResourceString(3038));
  missingColumns_[3] = new IContainerColumn(fieldOf<F>(&F::shelfFileName), getResourceString(3040));
  missingColumns_[4] = new IContainerColumn(fieldOf<F>(&F::shelfTitle), getResourceString(3039));
  missingContainer_ = build(missingContainerId, missingCanvas_, missingColumns_, 5,
                            "Error starting Shleves With Missing Books Container control");
}

int MyNoteBook::readCatalog(ARepository *repository)
{
  if (repository->catalog()) {
    catalog_ = repository->catalog();
  } else {
    catalog_ = new ACatalog(repository, callerWindow_);
    ownedCatalog_.reset(catalog_);
    const int result = catalog_->read();
    if (result != 0) {
      if (result == -1) {
        traceToProfile(IString("***Cancel, return to the main menu.") + crlf);
      } else {
        const IString text = readFailureText(result, repository->catalogFilename(), catalog_->lineCounter(),
                                                 catalog_->openFailure());
        IMessageBox box(this);
        box.show(text, IMessageBox::okButton | IMessageBox::warningIcon);
        traceToProfile(text);
      }
      repository->setCatalog(nullptr);
      return result;
    }
    repository->setCatalog(ownedCatalog_.release());
  }
  ACatalogFileObjectsSet *fileSet = catalog_->fileObjectsSet();
  ACatalogGroupObjectsSet *shelfSet = catalog_->groupObjectsSet();
  const unsigned long total = (fileSet ? fileSet->numberOfElements() : 0) + (shelfSet ? shelfSet->numberOfElements() : 0);
  kvt::maintenance::ProgressCount progress(total, nullptr);
  progress.setText("Adding Items to Containers . . .");
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) c->setRefreshOff();
  // In batches of 50, so the pages fill as the bar moves.
  std::vector<ICnrObj *> files;
  std::vector<ICnrObj *> missing;
  std::vector<ICnrObj *> shelves;
  auto flush = [&] {
    filesContainer_->addObjects(files);
    missingContainer_->addObjects(missing);
    shelvesContainer_->addObjects(shelves);
    files.clear();
    missing.clear();
    shelves.clear();
  };
  auto counted = [&] {
    if ((progress.count() + 1) % kvt::maintenance::ProgressCount::updateEvery == 0) flush();
    progress.advance();
  };
  if (fileSet) {
    ACatalogFileObjectsSet::Cursor cursor(*fileSet);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      ACatalogFileObject *file = cursor.element();
      (file->missingFromGroup() ? missing : files).push_back(file);
      counted();
    }
  }
  if (shelfSet) {
    std::unordered_set<const ICnrObj *> held;
    for (ICnrObj *o : shelvesContainer_->objects()) held.insert(o);
    ACatalogGroupObjectsSet::Cursor cursor(*shelfSet);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      if (held.insert(cursor.element()).second) shelves.push_back(cursor.element());
      counted();
    }
  }
  flush();
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) c->setRefreshOn();
  progress.close();
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    fillProgress_ = progress.record();
  }
  updateObjectCount();
  traceToProfile(IString("Analyzing the catalog...") + crlf);
  updateReplacedBy();
  return 0;
}

void MyNoteBook::updateReplacedBy()
{
  if (recordsBusy() || !catalog_) return;
  for (unsigned long item : recordItems) menuBar_->disableItem(item);
  beginFlashing();
  setStatus("Updating the ReplacedBy Column ...");
  analysisStop_ = false;
  replacedByThread_.start(this, &MyNoteBook::analyzeCatalog);
}

void MyNoteBook::analyzeCatalog()
{
  // Waits for a running delete; gives up when the notebook stops it.
  while (!catalog_->runGuard().try_acquire_for(std::chrono::milliseconds(50))) {
    if (analysisStop_) {
      postEvent(IWindow::commandEvent, IEventParameter1(analysisEnded));
      return;
    }
  }
  std::vector<ACatalogBaseObject *> files;
  std::vector<ACatalogBaseObject *> shelves;
  unsigned long missing = 0;
  kvt::maintenance::analysisRecords(*catalog_, files, shelves, &missing);
  // Nothing else changes records while the guard is held but the window
  // thread's title edits, which leave names, types and levels alone.
  marks_.clear();
  const bool entries = loadExceptionList() != 0;
  // Each file and shelf record counts once, then each entry; a list longer
  // than the file records counts the records once more instead.
  const unsigned long fileCount = files.size() + missing;
  const unsigned long records = fileCount + shelves.size();
  const bool entryWalkCounted = exceptionList_.size() <= fileCount;
  const unsigned long total = !entries ? records : entryWalkCounted ? records + exceptionList_.size() : 2 * records;
  bool done = false;
  bool progressShown = false;
  {
    kvt::maintenance::ProgressCount progress(total, this);
    const auto counted = [&progress] { progress.advance(); };
    progress.setText("Analyzing Catalog ...");
    done = kvt::maintenance::replacedByMarks(files, marks_.files, &analysisStop_, counted);
    progress.advance(missing);  // missing records are only counted
    done = done && kvt::maintenance::replacedByMarks(shelves, marks_.shelves, &analysisStop_, counted);
    if (done && entries) {
      progress.setText("Comparing Catalog with Exception File ...");
      done = kvt::maintenance::exceptionMarks(files, exceptionList_, marks_.names, &analysisStop_,
                                              entryWalkCounted ? std::function<void()>(counted) : nullptr) &&
             kvt::maintenance::exceptionMarks(shelves, exceptionList_, marks_.names, &analysisStop_);
      if (!entryWalkCounted) progress.advance(records);
    }
    progress.close();
    std::lock_guard<std::mutex> lock(progressMutex_);
    analysisProgress_ = progress.record();
    progressShown = analysisProgress_.shown;
  }
  // Without a progress window in between, the focus stays with the notebook.
  if (done && !progressShown) setFocus();
  if (done) marksReady_ = true;
  else catalog_->runGuard().release();
  postEvent(IWindow::commandEvent, IEventParameter1(analysisEnded));
}

int MyNoteBook::loadExceptionList()
{
  if (exceptionListPending_) {
    exceptionList_ = kvt::maintenance::readExceptionEntries();
    exceptionListPending_ = false;
  }
  return exceptionList_.empty() ? 0 : 1;
}

void MyNoteBook::applyMarks()
{
  if (!marksReady_) return;
  kvt::maintenance::applyCatalogMarks(*catalog_, marks_);
  marks_.clear();
  marksReady_ = false;
  catalog_->runGuard().release();
}

void MyNoteBook::analysisEnd()
{
  replacedByThread_.waitFor();
  applyMarks();
  refreshPages();
  enableMenuItems();
  endFlashing();
  setStatus("");
  if (!analysisTraced_) traceToProfile(IString("Analyzing catalog complete") + crlf);
  analysisTraced_ = true;
  ++analysesEnded_;
}

void MyNoteBook::stopAnalysis()
{
  analysisStop_ = true;
  replacedByThread_.waitFor();
  // A completed run that the window never applied lets the guard go.
  if (marksReady_.exchange(false)) catalog_->runGuard().release();
}

bool MyNoteBook::startDelete()
{
  if (deleteRunning() || analysisRunning() || missingPageShown_ || !catalog_ || sendsRunning_ > 0 ||
      childDeletesRunning_ > 0)
    return false;
  deleteContainer_ = currentContainer_;
  for (unsigned long item : recordItems) menuBar_->disableItem(item);
  deleteThread_.start(this, &MyNoteBook::deleteProcess);
  return true;
}

void MyNoteBook::deleteProcess()
{
  // From its first question to its end this delete holds the records it
  // chose: a Files View's delete meanwhile is refused, and this one is
  // refused while a Files View's waits on its questions.
  if (!catalog_->beginDeleteJob()) {
    deleteRunningMessage();
    popUpMenuShown_ = 0;
    postEvent(IWindow::commandEvent, IEventParameter1(deleteAbandoned));
    return;
  }
  const bool deleted = deleteSelectedObjects(deleteContainer_) == 1;
  if (deleted) refreshPages();
  catalog_->endDeleteJob();
  popUpMenuShown_ = 0;
  if (deleted) {
    traceToProfile(IString("Delete Process Completed.") + crlf);
    postEvent(IWindow::commandEvent, IEventParameter1(deleteEnded));
  } else {
    postEvent(IWindow::commandEvent, IEventParameter1(deleteAbandoned));
  }
}

namespace {

// The notebook's answers to a delete's questions: message boxes owned by
// the notebook, shown on the delete thread.
class NotebookDeleteQuestions : public kvt::maintenance::NotebookDelete::Questions {
public:
  NotebookDeleteQuestions(MyNoteBook &notebook, std::function<void()> afterConfirmation,
                          std::function<void()> deleting)
      : notebook_(notebook), box_(&notebook), afterConfirmation_(std::move(afterConfirmation)),
        deleting_(std::move(deleting))
  {
  }
  void nothingSelected() override { showErrorMessage(&notebook_, "%s", getResourceString(3033).str().c_str()); }
  bool confirm() override
  {
    if (box_.show(getResourceString(3031), IMessageBox::yesNoButton | IMessageBox::warningIcon) != IMessageBox::yes)
      return false;
    if (afterConfirmation_) afterConfirmation_();
    return true;
  }
  kvt::maintenance::NotebookDelete::ShelfAnswer shelfFiles() override
  {
    using Answer = kvt::maintenance::NotebookDelete::ShelfAnswer;
    const auto answer = box_.show(getResourceString(3032), IMessageBox::yesNoCancelButton | IMessageBox::warningIcon);
    return answer == IMessageBox::yes ? Answer::shelves : answer == IMessageBox::no ? Answer::files : Answer::cancel;
  }
  bool referencedFiles() override
  {
    return box_.show("Files still used in shelves (that is, the reference count is greater than 0) will not be "
                     "deleted.",
                     IMessageBox::okCancelButton | IMessageBox::warningIcon) == IMessageBox::ok;
  }
  void deleting() override { deleting_(); }
  void report(const IString &text) { box_.show(text, IMessageBox::okButton | IMessageBox::informationIcon); }

private:
  MyNoteBook &notebook_;
  IMessageBox box_;
  std::function<void()> afterConfirmation_;
  std::function<void()> deleting_;
};

}  // namespace

int MyNoteBook::deleteSelectedObjects(ICnrCtl *container)
{
  using kvt::maintenance::NotebookDelete;
  // The page is the one the delete started on; the records are those
  // chosen there now, while the user confirms.
  const bool walkSelected = !popUpMenuShown_ || (currentObject_ && container->isSelected(currentObject_));
  NotebookDelete job(*catalog_, container == shelvesContainer_ ? NotebookDelete::Page::shelves
                                                               : NotebookDelete::Page::files,
                     NotebookDelete::chosenRecords(*container, walkSelected));
  NotebookDeleteQuestions questions(*this, deleteHoldForTests_, [this] {
    if (!deleteFlashing_.exchange(true)) {
      beginFlashing();
      traceToProfile(IString("Delete Process Started.") + crlf);
      setStatus("Deleting selected objects ...");
    }
  });
  if (job.run(questions) != 1) return 0;
  const std::vector<ACatalogBaseObject *> deleted = job.takeDeleted();
  forgetRecords(deleted);
  for (ACatalogBaseObject *record : deleted) delete record;
  questions.report(job.endReport());
  return 1;
}

void MyNoteBook::forgetRecords(const std::vector<ACatalogBaseObject *> &records)
{
  kvt::maintenance::forgetRecords(*catalog_, records);
  if (std::find(records.begin(), records.end(), currentObject_) != records.end()) currentObject_ = nullptr;
}

void MyNoteBook::removeFileObjectsFromContainer(ACatalogFileObjectsSet *set, ICnrCtl *)
{
  std::vector<ACatalogBaseObject *> records;
  ACatalogFileObjectsSet::Cursor c(*set);
  for (c.setToFirst(); c.isValid(); c.setToNext()) records.push_back(c.element());
  forgetRecords(records);
  for (ACatalogBaseObject *record : records) delete record;
  set->removeAll();
}

void MyNoteBook::removeGroupObjectsFromContainer(ACatalogGroupObjectsSet *set, ICnrCtl *)
{
  std::vector<ACatalogBaseObject *> records;
  ACatalogGroupObjectsSet::Cursor c(*set);
  for (c.setToFirst(); c.isValid(); c.setToNext()) records.push_back(c.element());
  forgetRecords(records);
  for (ACatalogBaseObject *record : records) delete record;
  set->removeAll();
}

void MyNoteBook::deleteRunningMessage()
{
  showErrorMessage(this, "%s", "Delete Process is still running");
}

std::vector<ACatalogBaseObject *> MyNoteBook::commandObjects(ICnrCtl *container)
{
  const bool walkSelected = !popUpMenuShown_ || (currentObject_ && container->isSelected(currentObject_));
  ICnrCtl::ObjectCursor cursor(*container, walkSelected ? ICnrCtl::ObjectCursor::selectedObjects
                                                         : ICnrCtl::ObjectCursor::cursoredObject);
  std::vector<ACatalogBaseObject *> objects;
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (auto *record = dynamic_cast<ACatalogBaseObject *>(cursor.current())) objects.push_back(record);
  return objects;
}

IString MyNoteBook::cachePath(const ACatalogBaseObject *shelf)
{
  const std::string leaf = shelf->fileNameType().str();
  if (!kvt::os::isSafeLeafName(leaf)) {
    showErrorMessage(this, "The shelf name %s is not a file name.", leaf.c_str());
    return IString();
  }
  return repository_->cacheDirectory().filePath(IString(leaf));
}

namespace {

// Far above any real shelf (as the shelf reader's bounds).
constexpr kvt::os::TextLimits shelfFileLimits{1u << 20, 64u << 20};

bool readText(const std::string &path, std::string &text, std::string *why = nullptr)
{
  return kvt::os::readTextFile(path, shelfFileLimits, text, why);
}

// Takes exactly this record out of a bag.
bool removeRecord(ACatalogFileObjectsSet *set, ACatalogFileObject *record)
{
  if (!set) return false;
  ACatalogFileObjectsSet::Cursor c(*set);
  for (bool ok = set->locateElementWithKey(record->keyField(), c); ok;
       ok = set->locateNextElementWithKey(record->keyField(), c))
    if (c.element() == record) {
      set->removeAt(c);
      return true;
    }
  for (c.setToFirst(); c.isValid(); c.setToNext())
    if (c.element() == record) {
      set->removeAt(c);
      return true;
    }
  return false;
}

}  // namespace

// The shelves directory an FTP session changes to: the first line that is
// not empty, trimmed.
static IString firstShelvesDirectory(const IString &lines)
{
  std::istringstream in(lines.str());
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) return IString(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return IString();
}

void MyNoteBook::excludeFromShelf()
{
  if (!catalog_ || !missingPageShown_ || recordsBusy()) return;
  const std::vector<ACatalogBaseObject *> objects = commandObjects(missingContainer_);
  if (objects.empty()) {
    showErrorMessage(this, "%s", "Select at least one item for this operation");
    return;
  }
  IMessageBox box(this);
  if (box.show("The missing file will be removed from its shelf.\nIf this file is added later, the related shelf\n"
               "must be added also.",
               IMessageBox::yesNoButton | IMessageBox::warningIcon) == IMessageBox::no)
    return;
  std::vector<ACatalogFileObject *> missing;
  std::vector<ACatalogGroupObject *> shelves;
  std::map<ACatalogGroupObject *, std::pair<std::string, std::string>> texts;  // path, new text
  std::map<ACatalogGroupObject *, std::string> originals;
  for (ACatalogBaseObject *object : objects) {
    auto *m = dynamic_cast<ACatalogFileObject *>(object);
    ACatalogGroupObject *g = m ? m->missingFromGroup() : nullptr;
    if (!g) continue;
    missing.push_back(m);
    if (!texts.count(g)) {
      const IString path = cachePath(g);
      if (path.isEmpty()) return;
      if (!std::filesystem::exists(path.str())) getShelfFromRepository(g);
      std::string text;
      std::string why;
      if (!readText(path.str(), text, &why)) {
        showErrorMessage(this, "The shelf file %s could not be read (%s).", path.str().c_str(), why.c_str());
        return;
      }
      shelves.push_back(g);
      originals[g] = text;
      texts[g] = {path.str(), text};
    }
    auto &[path, text] = texts[g];
    text = kvt::maintenance::rewriteExclusion(text, m->fileName().str(),
                                              IString::upperCase(m->pcFileType()) == "BKI");
  }
  {
    // Every shelf file or none: a failed write puts back those written.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    std::vector<ACatalogGroupObject *> written;
    for (ACatalogGroupObject *g : shelves) {
      const auto &[path, text] = texts[g];
      if (!kvt::os::replaceFileContents(path, text)) {
        for (ACatalogGroupObject *w : written) kvt::os::replaceFileContents(texts[w].first, originals[w]);
        showErrorMessage(this, "The shelf file %s could not be written.", path.c_str());
        return;
      }
      written.push_back(g);
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    for (ACatalogFileObject *m : missing) {
      ICnrCtl::removeObjectFromAllContainers(m);
      removeRecord(m->missingFromGroup()->missingFileObjectsSet(), m);
      removeRecord(catalog_->fileObjectsSet(), m);
      if (currentObject_ == m) currentObject_ = nullptr;
      delete m;
    }
  }
  updateObjectCount();
  catalog_->setChanged(1);
  startSend(shelves);
  popUpMenuShown_ = 0;
}

void MyNoteBook::showServiceWindow() { kvt::maintenance::showServiceWindow(this); }

void MyNoteBook::showAboutWindow() { kvt::maintenance::showAboutWindow(this); }

void MyNoteBook::showDetails(int repositoryMode)
{
  // The records are read while the window is made; a Files View's thread
  // changes them under the record mutex.
  if (!catalog_ || (!repositoryMode && recordsBusy())) return;
  std::unique_lock<std::recursive_mutex> records(catalog_->recordMutex());
  ACatalogGroupObject *shelf = nullptr;
  ACatalogFileObject *file = nullptr;
  if (!repositoryMode) {
    if (popUpMenuShown_ && currentObject_) {
      ICnrCtl::ObjectCursor selected(*currentContainer_, ICnrCtl::ObjectCursor::selectedObjects);
      for (selected.setToFirst(); selected.isValid(); selected.setToNext())
        currentContainer_->setSelected(selected.current(), false);
      currentContainer_->setSelected(currentObject_);
    }
    const std::vector<ACatalogBaseObject *> objects = commandObjects(currentContainer_);
    if (objects.empty()) {
      records.unlock();
      showErrorMessage(this, "%s", "You must select an item before using this function.");
      return;
    }
    if (shelvesPageShown_) shelf = dynamic_cast<ACatalogGroupObject *>(objects.front());
    else file = dynamic_cast<ACatalogFileObject *>(objects.front());
  }
  {
    mDetailsWin details(this, this, repositoryMode, shelf, file,
                        repositoryMode ? "Repository Details" : "Selected Object Details", 15000,
                        IWindow::desktopWindow(), mDetailsWin::defaultFramingSpec(), mDetailsWin::defaultStyle());
    records.unlock();
    details.initializePart();
    details.setFocus();
    details.showModally();
  }
  popUpMenuShown_ = 0;
}

void MyNoteBook::editTitle()
{
  if (!catalog_ || !shelvesPageShown_ || titleEditRunning_ || recordsBusy()) return;
  const std::vector<ACatalogBaseObject *> objects = commandObjects(shelvesContainer_);
  if (objects.empty()) {
    showErrorMessage(this, "%s", "Select at least one item for this operation");
    return;
  }
  ACatalogBaseObject *chosen = nullptr;
  ICnrObj *cursored = shelvesContainer_->cursoredObject();
  for (ACatalogBaseObject *object : objects) {
    if (!chosen && object == cursored && shelvesContainer_->isSelected(object)) chosen = object;
    else shelvesContainer_->setSelected(object, false);
  }
  if (!chosen) {
    chosen = popUpMenuShown_ && currentObject_ ? currentObject_ : objects.front();
    shelvesContainer_->setSelected(chosen);
  }
  titleEditRunning_ = true;
  currentObject_ = chosen;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    titleBeforeEdit_ = chosen->title();
  }
  chosen->enableDataUpdate();
  shelvesColumns_[0]->enableDataUpdate();
  chosen->setEditConfirmed(0);
  shelvesContainer_->editObject(chosen, shelvesColumns_[0]);
  popUpMenuShown_ = 0;
}

bool MyNoteBook::beginEdit(ICnrEditEvent &event)
{
  editField_ = event.editWindow();
  if (editField_) IKeyboardHandler::handleEventsFor(editField_);
  return false;
}

bool MyNoteBook::endEdit(ICnrEditEvent &)
{
  titleEditRunning_ = false;
  if (editField_) IKeyboardHandler::stopHandlingEventsFor(editField_);
  editField_ = nullptr;
  auto *shelf = dynamic_cast<ACatalogGroupObject *>(currentObject_);
  if (!shelf) return false;
  ACatalogFileObject *own = shelf->fileObjectPtr();
  const IString previous = titleBeforeEdit_;
  auto setTitles = [&](const IString &title) {
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    shelf->setTitle(title);
    if (own) own->setTitle(title);
    for (ACatalogFileObjectsSet *set : {shelf->fileObjectsSet(), shelf->missingFileObjectsSet()}) {
      if (!set) continue;
      ACatalogFileObjectsSet::Cursor c(*set);
      for (c.setToFirst(); c.isValid(); c.setToNext())
        if (c.element()->pcFileType() == "BKI") {
          c.element()->setTitle(title);
          break;
        }
    }
  };
  auto refreshAll = [&] {
    refreshPages();
  };
  auto putBack = [&] {
    {
      std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
      shelf->setTitle(previous);
    }
    refreshAll();
  };
  if (!shelf->editConfirmed()) {
    putBack();
    return false;
  }
  IString title;
  {
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    title = IString(kvt::maintenance::cleanTitle(shelf->title().str()));
  }
  const IString path = cachePath(shelf);
  if (path.isEmpty()) {
    putBack();
    return false;
  }
  if (!std::filesystem::exists(path.str())) getShelfFromRepository(shelf);
  std::string text;
  bool written = false;
  if (readText(path.str(), text)) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    written = kvt::os::replaceFileContents(path.str(), kvt::maintenance::rewriteTitle(text, title.str()));
  }
  if (!written) {
    // The shelf file keeps its title, so the records do too.
    putBack();
    showErrorMessage(this, "The shelf file %s could not be rewritten.", path.str().c_str());
    return false;
  }
  setTitles(title);
  refreshAll();
  catalog_->setChanged(1);
  startSend({shelf});
  return false;
}

void MyNoteBook::getShelfFromRepository(ACatalogGroupObject *shelf)
{
  const IString path = cachePath(shelf);
  if (path.isEmpty()) return;
  const IString name = shelf->nameInRepository();
  if (repository_->accessMethod() == ARepository::LOCAL) {
    if (!copyFile(name, path, 0))
      showErrorMessage(this, "Error copying file %s to %s", name.str().c_str(), path.str().c_str());
    return;
  }
  AFtpSession session(0, callerWindow_);
  if (repository_->openFtpConnection(&session) != 0) return;
  if (session.ftpIssueCommand("CD " + firstShelvesDirectory(repository_->shelvesDirectories())) != 2) return;
  if (session.ftpIssueCommand(".RETR " + AFtpSession::ftpTranslateFileName(name) + " " +
                              AFtpSession::ftpTranslateFileName(path) + " ASCI") != 2) {
    showErrorMessage(this, "Download of %s failed.\n", name.str().c_str());
    return;
  }
  session.ftpIssueCommand(".QUIT");
}

namespace {

// Set on a send thread while its send holds the turn.
thread_local bool holdsSendTurn = false;

}  // namespace

void MyNoteBook::startSend(const std::vector<ACatalogGroupObject *> &shelves)
{
  std::vector<std::pair<IString, IString>> work;
  for (ACatalogGroupObject *g : shelves) {
    const IString path = cachePath(g);
    if (!path.isEmpty()) work.emplace_back(path, g->nameInRepository());
  }
  if (work.empty()) return;
  ++sendsRunning_;
  menuBar_->disableItem(deleteId);
  std::erase_if(sendThreads_, [](IThread &t) { return !t.isStarted(); });
  sendThreads_.emplace_back();
  const unsigned long turn = nextSendTurn_++;
  sendThreads_.back().start([this, work, turn] {
    // Sends go in the order they were started, each from the cache as it
    // is at its turn: a later send never lands before an earlier one.
    {
      std::unique_lock<std::mutex> lock(sendTurnMutex_);
      sendTurnChanged_.wait(lock, [&] { return sendTurn_ == turn; });
    }
    holdsSendTurn = true;
    sendShelvesToRepository(work);
    endSendTurn();
  });
}

void MyNoteBook::endSendTurn()
{
  if (!holdsSendTurn) return;
  holdsSendTurn = false;
  {
    std::lock_guard<std::mutex> lock(sendTurnMutex_);
    ++sendTurn_;
  }
  sendTurnChanged_.notify_all();
}

void MyNoteBook::sendShelvesToRepository(const std::vector<std::pair<IString, IString>> &shelves)
{
  // Each shelf goes from a snapshot, so a rewrite meanwhile does not mix in.
  std::vector<std::pair<std::string, IString>> snapshots;
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    for (const auto &[path, name] : shelves) {
      const std::string copy = path.str() + ".send";
      std::string text;
      if (readText(path.str(), text) && kvt::os::replaceFileContents(copy, text)) snapshots.emplace_back(copy, name);
      else if (vaskProfile) vaskProfile->putTraceLine("Shelf " + path + " could not be read for sending.\r\n");
    }
  }
  std::vector<IString> unsent;
  if (repository_->accessMethod() == ARepository::LOCAL) {
    for (const auto &[copy, name] : snapshots)
      if (!copyFile(IString(copy), name, 0)) {
        showErrorMessage(this, "Error copying file %s to %s", copy.c_str(), name.str().c_str());
        unsent.push_back(name);
      }
  } else {
    AFtpSession session(0, callerWindow_);
    if (repository_->openFtpConnection(&session) != 0 ||
        session.ftpIssueCommand("CD " + firstShelvesDirectory(repository_->shelvesDirectories())) != 2) {
      for (const auto &s : snapshots) unsent.push_back(s.second);
    } else {
      for (const auto &[copy, name] : snapshots) {
        session.ftpDeleteTempFile(name);
        for (const IString &line : repository_->ftpEveryTimeCommands()) session.ftpIssueCommand(line);
        if (repository_->hostType() == ARepository::DPX) {
          for (const IString &line : repository_->ftpSiteCommands(ARepository::BKShelf)) session.ftpIssueCommand(line);
          session.ftpIssueCommand("SITE TRACK PRIMARY=1 SECONDARY=1 RECFM=VB LRECL=259");
        }
        const unsigned char stored =
            session.ftpIssueCommand(".STOR " + AFtpSession::ftpTranslateFileName(name) + " " +
                                    AFtpSession::ftpTranslateFileName(IString(copy)) + " ASCI");
        if (stored != 2) unsent.push_back(name);
        if (repository_->hostType() == ARepository::HaldenQuellix) session.ftpIssueCommand("SITE CHMOD 666 " + name);
      }
      session.ftpIssueCommand(".QUIT");
    }
  }
  for (const auto &s : snapshots) std::filesystem::remove(s.first);
  // The next send need not wait for the user to read the message.
  endSendTurn();
  if (!unsent.empty()) {
    IString names;
    for (const IString &name : unsent) {
      names += name + "\n";
      if (vaskProfile) vaskProfile->putTraceLine("Shelf " + name + " was not sent.\r\n");
    }
    showErrorMessage(this, "These shelves could not be sent to the repository:\n%s", names.str().c_str());
  }
  postEvent(IWindow::commandEvent, IEventParameter1(sendEnded));
}

void MyNoteBook::ftpRunningMessage()
{
  showErrorMessage(this, "%s", "Ftp Process is still running for Edit Title/Exclude from Shelf operation");
}

void MyNoteBook::resetMenuItems()
{
  for (unsigned long item : {sortTitleId, sortFileNameId, sortFileTypeId, sortReplacedId, sortReferenceCountId,
                             findFirstId, selectAllId, deselectAllId, deleteId, detailsMenu, updateReplacedById})
    menuBar_->enableItem(item);
  menuBar_->disableItem(findNextId);
  menuBar_->disableItem(findPreviousId);
}

void MyNoteBook::enableMenuItems()
{
  menuBar_->enableItem(detailsMenu);
  if (!missingPageShown_) {
    menuBar_->enableItem(deleteId);
    menuBar_->enableItem(updateReplacedById);
  } else {
    menuBar_->enableItem(excludeId);
  }
  if (shelvesPageShown_) {
    menuBar_->enableItem(viewContentsId);
    menuBar_->enableItem(editTitleId);
  }
  disableBusyItems();
}

void MyNoteBook::disableBusyItems()
{
  if (recordsBusy()) {
    for (unsigned long item : recordItems) menuBar_->disableItem(item);
  } else if (sendsRunning_ > 0) {
    menuBar_->disableItem(deleteId);
  }
}

void MyNoteBook::setStatus(const IString &words)
{
  std::lock_guard<std::mutex> lock(statusMutex_);
  statusWords_ = words;
  statusText_->setText(words);
}

void MyNoteBook::updateObjectCount()
{
  static const IString counting("Updating object count ...");
  beginFlashing();
  IString covered;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    covered = statusWords_;
    objectCountText_->setText("");
    statusWords_ = counting;
    statusText_->setText(counting);
  }
  filesCount_ = filesContainer_->objectCount();
  shelvesCount_ = shelvesContainer_->objectCount();
  missingCount_ = missingContainer_->objectCount();
  const unsigned long shown = shelvesPageShown_ ? shelvesCount_ : filesPageShown_ ? filesCount_ : missingCount_;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    objectCountText_->setText(objectCountWords(shown));
    // What ran before the count and has not ended meanwhile shows again.
    if (statusWords_ == counting) {
      statusWords_ = covered == counting ? IString() : covered;
      statusText_->setText(statusWords_);
    }
  }
  endFlashing();
  ++countsEnded_;
}

void MyNoteBook::startObjectCount()
{
  countThread_.waitFor();
  countThread_.start(this, &MyNoteBook::updateObjectCount);
}

kvt::maintenance::ProgressRecord MyNoteBook::fillProgress() const
{
  std::lock_guard<std::mutex> lock(progressMutex_);
  return fillProgress_;
}

kvt::maintenance::ProgressRecord MyNoteBook::analysisProgress() const
{
  std::lock_guard<std::mutex> lock(progressMutex_);
  return analysisProgress_;
}

bool MyNoteBook::selectAll(bool select)
{
  ACatalogCnrApplyFn apply(currentContainer_, select);
  currentContainer_->applyToAllObjects(apply);
  return true;
}

ACatalogCnrCompareFn::Kind MyNoteBook::sortKind(unsigned long command, int page)
{
  using K = ACatalogCnrCompareFn;
  const bool missing = page == 3;
  switch (command) {
  case sortTitleId: return K::title;
  case sortFileNameId: return K::fileName;
  case sortFileTypeId: return missing ? K::missingShelfName : K::fileType;
  case sortReplacedId: return missing ? K::fileType : K::replacedBy;
  default: return missing ? K::missingShelfTitle : K::referenceCount;
  }
}

void MyNoteBook::startShort(std::function<void()> body)
{
  // Ended threads are dropped here; running ones are kept for the destructor.
  std::erase_if(shortThreads_, [](IThread &t) { return !t.isStarted(); });
  shortThreads_.emplace_back();
  shortThreads_.back().start(std::move(body));
}

bool MyNoteBook::findText(const IString &text, ICnrObj *object)
{
  IPoint target;
  return kvt::maintenance::ContainerFind::findText(find_.container(), text, object, target);
}

void MyNoteBook::findFirst()
{
  find_.setRecordMutex(&catalog_->recordMutex());
  find_.findFirst(this, findTextObject_, currentContainer_, {menuBar_, findNextId, findPreviousId});
}

void MyNoteBook::findAgain(bool forward)
{
  find_.findAgain(forward, findTextObject_, {menuBar_, findNextId, findPreviousId});
}

IString MyNoteBook::wrapText(const IString &text, unsigned width, char separator)
{
  std::string rest = text.str();
  rest.erase(rest.find_last_not_of(' ') + 1);
  std::string result;
  const std::size_t w = std::max(1u, width);
  auto trim = [](std::string piece) {
    const std::size_t first = piece.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return piece.substr(first, piece.find_last_not_of(' ') - first + 1);
  };
  while (rest.size() > w) {
    std::size_t cut = rest.rfind(' ', w - 1);  // the last blank at or before position width
    cut = cut == std::string::npos ? w : cut + 1;
    result += separator;
    result += trim(rest.substr(0, cut));
    rest = rest.substr(cut);
  }
  result += separator;
  result += rest;
  const std::size_t first = result.find_first_not_of(separator);
  if (first == std::string::npos) return IString();
  return IString(result.substr(first, result.find_last_not_of(separator) - first + 1));
}

IString MyNoteBook::formatSaveAsLine(const ACatalogBaseObject *record, const IString &firstPiece, int page)
{
  using kvt::receiver::fitLeft;
  if (!record || page < 1 || page > 3) return IString();
  IString line = fitLeft(firstPiece, 42) + fitLeft(record->fileName(), 13) + fitLeft(record->hostFileType(), 13) +
                 fitLeft(record->replacedByFileName(), 10);
  if (page == 2) {
    const auto *file = dynamic_cast<const ACatalogFileObject *>(record);
    line += fitLeft(IString(file ? file->referenceCount() : 0), 8);
  }
  return line;
}

bool MyNoteBook::saveAs()
{
  kvt::maintenance::saveContainerReport(this, currentContainer_, pageShown(),
                                       catalog_ ? &catalog_->recordMutex() : nullptr);
  return true;
}

void MyNoteBook::startSort(unsigned long command)
{
  ICnrCtl *container = currentContainer_;
  const ACatalogCnrCompareFn::Kind kind = sortKind(command, pageShown());
  startShort([this, container, kind] {
    {
      std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
      container->sort(ACatalogCnrCompareFn(kind));
    }
    ++sortsEnded_;
  });
}

bool MyNoteBook::setExtendedSelection()
{
  kvt::maintenance::setSelectionType(currentContainer_, AProfileObject::extendedSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

bool MyNoteBook::setMultipleSelection()
{
  kvt::maintenance::setSelectionType(currentContainer_, AProfileObject::multipleSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

int MyNoteBook::exitFunction()
{
  if (!catalog_ || readFailed_) return 1;
  if (!filesViewsMayClose()) return 0;
  if (sendsRunning_ > 0) {
    if (!ftpMessageThread_.isStarted()) ftpMessageThread_.start(this, &MyNoteBook::ftpRunningMessage);
    return 0;
  }
  if (deleteRunning()) {
    // One box; the delete's end takes it away.
    if (!deleteMessageThread_.isStarted()) deleteMessageThread_.start(this, &MyNoteBook::deleteRunningMessage);
    return 0;
  }
  if (analysisRunning()) {
    stopAnalysis();
    endFlashing();
    setStatus("");
  }
  if (countThread_.isStarted()) {
    countThread_.waitFor();
    endFlashing();
    setStatus("");
  }
  closeFilesViews();
  while (catalog_->write(0) != 0) {
    IMessageBox box(this);
    box.setTitle("TWD/VASK Message");
    const IMessageBox::Response answer =
        box.show("MyNoteBook::exitFunction() Catalog File could not be updated - " +
                     catalog_->repository()->catalogFilename() + " (" + catalog_->writeFailure() + ")",
                 IMessageBox::retryCancelButton | IMessageBox::warningIcon);
    // Cancel closes all the same; the changes since the read are lost.
    if (answer != IMessageBox::retry) break;
  }
  return 1;
}

void MyNoteBook::pageSelected(int position)
{
  shelvesPageShown_ = position == 1;
  filesPageShown_ = position == 2;
  missingPageShown_ = position == 3;
  popUpMenuShown_ = 0;
  currentContainer_ = position == 1 ? shelvesContainer_ : position == 2 ? filesContainer_ : missingContainer_;
  startObjectCount();
  if (position == 3) {
    menuBar_->setText(sortTitleId, getResourceString(3045));
    menuBar_->setText(sortFileNameId, getResourceString(3046));
    menuBar_->setText(sortReplacedId, getResourceString(3047));
    menuBar_->setText(sortFileTypeId, getResourceString(3048));
    menuBar_->setText(sortReferenceCountId, getResourceString(3049));
  } else {
    menuBar_->setText(sortTitleId, getResourceString(10058));
    menuBar_->setText(sortFileNameId, getResourceString(10052));
    menuBar_->setText(sortReplacedId, getResourceString(3042));
    menuBar_->setText(sortFileTypeId, getResourceString(3043));
    menuBar_->setText(sortReferenceCountId, getResourceString(3044));
  }
  resetMenuItems();
  if (position == 1) {
    menuBar_->disableItem(excludeId);
    menuBar_->enableItem(viewContentsId);
    menuBar_->enableItem(editTitleId);
    menuBar_->disableItem(sortReferenceCountId);
  } else if (position == 2) {
    menuBar_->disableItem(excludeId);
    menuBar_->disableItem(viewContentsId);
    menuBar_->disableItem(editTitleId);
  } else {
    menuBar_->enableItem(excludeId);
    for (unsigned long item : {deleteId, viewContentsId, updateReplacedById, editTitleId})
      menuBar_->disableItem(item);
  }
  disableBusyItems();
}

bool MyNoteBook::select(IPageSelectEvent &event)
{
  const IPageHandle shown = event.pageHandle();
  pageSelected(shown == shelvesPage_ ? 1 : shown == filesPage_ ? 2 : 3);
  ++pageChanges_;
  return false;
}

std::vector<unsigned long> MyNoteBook::popUpItems(int page)
{
  if (page == 1) return {viewContentsId, deleteId, selectedObjectId, editTitleId};
  if (page == 2) return {deleteId, selectedObjectId};
  return {selectedObjectId, excludeId};
}

bool MyNoteBook::makePopUpMenu(IMenuEvent &event)
{
  struct Counted {
    std::atomic<unsigned long> &requests;
    ~Counted() { ++requests; }
  } counted{popUpRequests_};
  if (deleteRunning() || analysisRunning() || childDeletesRunning_ > 0) {
    std::lock_guard<std::mutex> lock(popUpMutex_);
    lastPopUpItems_.clear();
    return true;
  }
  auto *record = dynamic_cast<ACatalogBaseObject *>(objectUnderMouse(event));
  if (!record) return false;
  currentObject_ = record;
  currentContainer_->setSelected(record);
  currentContainer_->setCursor(record);
  auto *menu = new IPopUpMenu(currentContainer_, 15038);
  const std::vector<unsigned long> items = popUpItems(pageShown());
  for (unsigned long item : items) {
    const unsigned long text = item == viewContentsId    ? 10033
                               : item == deleteId         ? 3052
                               : item == selectedObjectId ? 3050
                               : item == editTitleId      ? 10082
                                                          : 3054;
    menu->addText(item, getResourceString(text));
  }
  {
    std::lock_guard<std::mutex> lock(popUpMutex_);
    lastPopUpItems_ = items;
  }
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
  popUpMenuShown_ = 1;
  return true;
}

bool MyNoteBook::virtualKey(IKeyboardEvent &event)
{
  if (titleEditRunning_) {
    switch (event.virtualKey()) {
    case IKeyboardEvent::enter:
    case IKeyboardEvent::newLine:
      if (currentObject_) currentObject_->setEditConfirmed(1);
      shelvesContainer_->closeEdit();
      return true;
    case IKeyboardEvent::pageUp:
    case IKeyboardEvent::pageDown:
    case IKeyboardEvent::up:
    case IKeyboardEvent::down:
      return true;
    default:
      return event.virtualKey() >= IKeyboardEvent::f1 && event.virtualKey() <= IKeyboardEvent::f12;
    }
  }
  if (event.virtualKey() != IKeyboardEvent::deleteKey) return false;
  if (deleteRunning() || analysisRunning()) return false;
  popUpMenuShown_ = 0;
  return startDelete();
}

bool MyNoteBook::command(ICommandEvent &event)
{
  switch (event.commandId()) {
  case exitId: {
    const int mayClose = exitFunction();
    if (mayClose) {
      close();
      IThread::current().stopProcessingMsgs();
    }
    return mayClose != 0;
  }
  case analysisEnded:
    analysisEnd();
    return false;
  case deleteEnded:
  case deleteAbandoned:
    deleteThread_.waitFor();
    if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
    if (deleteFlashing_.exchange(false)) endFlashing();
    setStatus("");
    currentObject_ = nullptr;
    // The find cursor may stand on a record that went.
    find_.forget();
    menuBar_->disableItem(findNextId);
    menuBar_->disableItem(findPreviousId);
    enableMenuItems();
    startObjectCount();
    ++deletesEnded_;
    return false;
  case deleteId: return startDelete();
  case viewContentsId:
    openFilesView();
    return true;
  case childDeleteStarts:
  case childDeleteEnded:
  case childDeleteNothing:
    filesViewEvent(event.commandId());
    return false;
  case excludeId:
    excludeFromShelf();
    ++commandsEnded_;
    return true;
  case editTitleId:
    editTitle();
    return true;
  case generalHelpId:
    callViewer("KVTMGMT ", "DOROD");
    return false;
  case windowHelpId:
    callViewer("KVTMGMT Maintaining Your Repository", "DOROD");
    return false;
  case serviceId:
    showServiceWindow();
    ++commandsEnded_;
    return true;
  case aboutId:
    showAboutWindow();
    ++commandsEnded_;
    return true;
  case selectedObjectId:
  case repositoryDetailsId:
    if (catalog_) showDetails(event.commandId() == repositoryDetailsId ? 1 : 0);
    ++commandsEnded_;
    return true;
  case sendEnded:
    if (--sendsRunning_ == 0) {
      if (!missingPageShown_ && !recordsBusy()) menuBar_->enableItem(deleteId);
      if (ftpMessageThread_.isStarted()) ftpMessageThread_.stop();
    }
    ++sendsEnded_;
    return false;
  case saveAsId:
    saveAs();
    ++commandsEnded_;
    return true;
  case findFirstId:
    if (catalog_) findFirst();
    return true;
  case findNextId:
  case findPreviousId: {
    const bool forward = event.commandId() == findNextId;
    startShort([this, forward] { findAgain(forward); });
    return true;
  }
  case sortTitleId:
  case sortFileNameId:
  case sortFileTypeId:
  case sortReplacedId:
  case sortReferenceCountId:
    if (catalog_) startSort(event.commandId());
    return true;
  case updateReplacedById:
    updateReplacedBy();
    return true;
  case selectAllId: return selectAll(true);
  case deselectAllId: return selectAll(false);
  case extendedSelectionId: return setExtendedSelection();
  case multipleSelectionId: return setMultipleSelection();
  default: return false;
  }
}

bool MyNoteBook::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  postEvent(IWindow::commandEvent, IEventParameter1(exitId));
  return true;
}
