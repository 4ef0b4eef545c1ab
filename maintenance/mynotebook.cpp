#include "maintenance/mynotebook.h"
#include "maintenance/amaintenancecontainer.h"


#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "foundation/filehelpers.h"
#include "foundation/viewer.h"
#include "maintenance/cataloganalysis.h"
#include "maintenance/catalogreading.h"
#include "maintenance/recordjobs.h"
#include "maintenance/shelfedit.h"
#include "maintenance/shelftransfer.h"
#include "maintenance/mdetailswin.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/maintenancewindows.h"
#include "maintenance/mchildwin.h"
#include "maintenance/notebookdelete.h"
#include "platform/ui/icnrhandler.h"
#include "platform/os/blockpool.h"

#include <algorithm>
#include <unordered_set>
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
  const kvt::maintenance::CatalogReading::EndReport read =
      kvt::maintenance::CatalogReading(*repository, callerWindow_).run();
  if (read.result != 0) {
    if (read.result == -1) {
      traceToProfile(IString("***Cancel, return to the main menu.") + crlf);
    } else {
      IMessageBox box(this);
      box.show(IString(read.failure), IMessageBox::okButton | IMessageBox::warningIcon);
      traceToProfile(IString(read.failure));
    }
    return read.result;
  }
  catalog_ = read.catalog;
  jobs_ = std::make_unique<kvt::maintenance::RecordJobs>(*catalog_);
  analysis_ = std::make_unique<kvt::maintenance::CatalogAnalysis>(*catalog_, *jobs_);
  transfer_ = std::make_unique<kvt::maintenance::ShelfTransfer>(*repository, callerWindow_);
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
  if (!analysis_ || analysis_->begin() != kvt::maintenance::Job::none) return;
  for (unsigned long item : recordItems) menuBar_->disableItem(item);
  beginFlashing();
  setStatus("Updating the ReplacedBy Column ...");
  replacedByThread_.start(this, &MyNoteBook::analyzeCatalog);
}

void MyNoteBook::analyzeCatalog()
{
  const kvt::maintenance::CatalogAnalysis::EndReport report = analysis_->run(this);
  if (report.progress.total > 0 || report.done) {
    std::lock_guard<std::mutex> lock(progressMutex_);
    analysisProgress_ = report.progress;
  }
  // Without a progress window in between, the focus stays with the notebook.
  if (report.done && !report.progress.shown) setFocus();
  postEvent(IWindow::commandEvent, IEventParameter1(analysisEnded));
}

void MyNoteBook::analysisEnd()
{
  replacedByThread_.waitFor();
  analysis_->finish(kvt::maintenance::CatalogAnalysis::Marks::apply);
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
  if (!analysis_) return;
  analysis_->requestStop();
  replacedByThread_.waitFor();
  // Marks of a completed run that the window never applied are dropped.
  analysis_->finish(kvt::maintenance::CatalogAnalysis::Marks::drop);
}

bool MyNoteBook::startDelete()
{
  if (missingPageShown_ || !jobs_ || jobs_->begin(kvt::maintenance::Job::notebookDelete) != kvt::maintenance::Job::none)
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
  if (!jobs_->holdDeleteGate()) {
    deleteRunningMessage();
    popUpMenuShown_ = 0;
    postEvent(IWindow::commandEvent, IEventParameter1(deleteAbandoned));
    return;
  }
  const bool deleted = deleteSelectedObjects(deleteContainer_) == 1;
  if (deleted) refreshPages();
  jobs_->releaseDeleteGate();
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

void MyNoteBook::excludeFromShelf()
{
  if (!catalog_ || !missingPageShown_ || recordsBusy()) return;
  const std::vector<ACatalogBaseObject *> objects = commandObjects(missingContainer_);
  if (objects.empty()) {
    showErrorMessage(this, "%s", "Select at least one item for this operation");
    return;
  }
  // What it acts on is fixed before the question lets other windows run.
  kvt::maintenance::ShelfExclusion job(*catalog_, *jobs_, *transfer_, objects);
  IMessageBox box(this);
  if (box.show("The missing file will be removed from its shelf.\nIf this file is added later, the related shelf\n"
               "must be added also.",
               IMessageBox::yesNoButton | IMessageBox::warningIcon) == IMessageBox::no)
    return;
  const kvt::maintenance::ShelfEditReport report = job.run();
  if (!showEditReport(report)) return;
  const std::vector<ACatalogBaseObject *> excluded = job.takeExcluded();
  forgetRecords(excluded);
  for (ACatalogBaseObject *record : excluded) delete record;
  updateObjectCount();
  startSend(report.shelves);
  popUpMenuShown_ = 0;
}

bool MyNoteBook::showEditReport(const kvt::maintenance::ShelfEditReport &report)
{
  for (const std::string &note : report.notes) showErrorMessage(this, "%s", note.c_str());
  if (report.refusedBy != kvt::maintenance::Job::none) {
    showErrorMessage(this, "%s", kvt::maintenance::RecordJobs::refusalText(report.refusedBy));
    return false;
  }
  if (!report.failure.empty()) {
    showErrorMessage(this, "%s", report.failure.c_str());
    return false;
  }
  return true;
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
  auto *shelf = dynamic_cast<ACatalogGroupObject *>(chosen);
  if (!shelf) return;
  titleEditRunning_ = true;
  currentObject_ = chosen;
  titleEdit_ = std::make_unique<kvt::maintenance::TitleEdit>(*catalog_, *shelf);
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
  const std::unique_ptr<kvt::maintenance::TitleEdit> edit = std::move(titleEdit_);
  if (!edit) return false;
  const kvt::maintenance::ShelfEditReport report = edit->finish(*jobs_, *transfer_);
  refreshPages();
  if (showEditReport(report) && !report.shelves.empty()) startSend(report.shelves);
  return false;
}

void MyNoteBook::startSend(const std::vector<ACatalogGroupObject *> &shelves)
{
  std::vector<std::string> failures;
  const std::vector<kvt::maintenance::ShelfTransfer::Shelf> work = transfer_->sendList(shelves, &failures);
  for (const std::string &failure : failures) showErrorMessage(this, "%s", failure.c_str());
  if (work.empty()) return;
  jobs_->begin(kvt::maintenance::Job::shelfSend);
  menuBar_->disableItem(deleteId);
  std::erase_if(sendThreads_, [](IThread &t) { return !t.isStarted(); });
  sendThreads_.emplace_back();
  const unsigned long turn = transfer_->queue();
  sendThreads_.back().start([this, work, turn] {
    const kvt::maintenance::ShelfTransfer::SendReport report = transfer_->send(turn, work);
    for (const std::string &failure : report.failures) showErrorMessage(this, "%s", failure.c_str());
    if (!report.unsent.empty()) {
      IString names;
      for (const IString &name : report.unsent) names += name + "\n";
      showErrorMessage(this, "These shelves could not be sent to the repository:\n%s", names.str().c_str());
    }
    postEvent(IWindow::commandEvent, IEventParameter1(sendEnded));
  });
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
  } else if (sendsRunning() > 0) {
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
  if (sendsRunning() > 0) {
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
  if (recordsBusy()) {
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
    jobs_->end(kvt::maintenance::Job::notebookDelete);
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
    jobs_->end(kvt::maintenance::Job::shelfSend);
    if (sendsRunning() == 0) {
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
