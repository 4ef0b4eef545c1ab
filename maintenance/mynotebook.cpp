// The notebook window: its frame, pages and containers, the records handed
// to the containers, the object count and status, Details, sort, find,
// selection, Save as and Exit. Its menus are in mynotebookmenus.cpp, its
// side of its jobs in mynotebookjobs.cpp, its Files Views in
// mynotebookfilesview.cpp.
#include "maintenance/mynotebook.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/aprofileobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "maintenance/amaintenancecontainer.h"
#include "maintenance/cataloganalysis.h"
#include "maintenance/catalogreading.h"
#include "maintenance/maintenancewindows.h"
#include "maintenance/mdetailswin.h"
#include "maintenance/objectcount.h"
#include "maintenance/shelfedit.h"
#include "maintenance/shelftransfer.h"
#include "platform/base/iexception.h"
#include "platform/os/blockpool.h"
#include "platform/os/ithread.h"
#include "platform/ui/iacceleratortable.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"
#include "repository/acatalog.h"
#include "repository/acatalogfileobject.h"
#include "repository/acataloggroupobject.h"
#include "repository/arepository.h"
#include "repository/catalogfile.h"

namespace {

constexpr unsigned long acceleratorTableId = 15000;
constexpr unsigned long clientId = 32776;
// Records handed to the pages at once while they fill: more than the
// containers' own slice (2,000), so few hand-overs.
constexpr unsigned long kFillSlice = 4096;

void registerAccelerators()
{
  // The table is registered under one fixed id, so it is done once per process however many
  // notebooks are made.
  static std::once_flag once;
  std::call_once(once, [] {
    IAcceleratorTable::registerTable(acceleratorTableId, {{"Ctrl+F", MyNoteBook::findFirstId},
                                                          {"Ctrl+N", MyNoteBook::findNextId},
                                                          {"Ctrl+P", MyNoteBook::findPreviousId}});
  });
}

const char crlf[] = "\r\n";

} // namespace

// A given size without a positive width means the real desktop. For 1024 by 768 the window is 924
// wide and 192 * 3 = 576 high, at (33, 50); a desktop 640 wide gives a width of 590 and a left
// edge of 16.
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

// Failure is reported through readFailed_ and not by an exception, so a notebook can exist without
// a catalogue. The code that runs later has to allow for that, as exitFunction() and showDetails()
// do.
MyNoteBook::MyNoteBook(ARepository *repository, IWindow *caller, unsigned long id, IWindow *parent, IWindow *owner,
                       const IRectangle &rectangle, const IFrameWindow::Style &style, const char *title)
    : IFrameWindow(id, parent, owner, rectangle, style | IFrameWindow::menuBar, title), repository_(repository),
      callerWindow_(caller)
{
  const bool extended = kvt::maintenance::profileSelectionType() == AProfileObject::extendedSelection;
  makeMenuBar(extended);

  // The table must be registered before the next line looks it up by its id.
  registerAccelerators();
  accelerators_ = std::make_unique<IAcceleratorTable>(acceleratorTableId, this);

  clientCanvas_ = new IMultiCellCanvas(clientId, this, this);
  notebook_ = new INotebook(notebookId, clientCanvas_, clientCanvas_);
  notebook_->setMajorTabSize(ISize(105, 30));
  objectCountText_ = new IStaticText(objectCountId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  statusText_ = new IStaticText(statusId, clientCanvas_, clientCanvas_, IRectangle(IPoint(), ISize(109, 17)));
  // The notebook spans both columns of row 1; the object count and the status share row 2 below
  // it.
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

  // Comes after the canvases and the count text, since the containers are placed on the former and
  // take their character width from the font of the latter.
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
  // build() starts each container with extended selection; here all three get the kind kept in the
  // profile, the same one that makeMenuBar() was given.
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    if (extended) c->setExtendedSelection();
    else c->setMultipleSelection();
  }
}

// Tears down in a fixed order: threads first, then handlers, then rows, then controls. The threads
// write to the status texts and read the containers, so none may still run when those are deleted.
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
  // Each message thread is stopped only after the work it reports on has ended: the sends before
  // ftpMessageThread_, the delete before deleteMessageThread_.
  for (IThread &t : sendThreads_) t.waitFor();
  if (ftpMessageThread_.isStarted()) ftpMessageThread_.stop();
  for (IThread &t : shortThreads_) t.waitFor();
  deleteThread_.waitFor();
  if (deleteMessageThread_.isStarted()) deleteMessageThread_.stop();
  stopAnalysis();
  countThread_.waitFor();
  // Handlers are disconnected while their containers still exist, so that emptying and deleting
  // the containers calls nothing back into a half-destroyed notebook.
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
  // The containers are emptied before they are deleted.
  for (ICnrCtl *c : {filesContainer_, shelvesContainer_, missingContainer_}) {
    if (c) c->removeAllObjects();
  }
  delete filesContainer_;
  delete shelvesContainer_;
  delete missingContainer_;
  // The columns are owned by these arrays and go after the containers that show them. Then come
  // the page canvases, the two texts, the notebook and the client canvas, so that children go
  // before their parents.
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

// Positions count from 1; anything other than 1 or 2 gives the Missing page.
IPageHandle MyNoteBook::page(int position) const
{
  return position == 1 ? shelvesPage_ : position == 2 ? filesPage_ : missingPage_;
}

MyNoteBook &MyNoteBook::initializePart()
{
  // After a container failed to start nothing is connected, because makeConnections() uses all
  // three without testing them.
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
  // Only the Shelves page takes edits: its title column is the one that createContainers() builds
  // with a store function.
  ICnrEditHandler::handleEventsFor(shelvesContainer_);
  connectFilesViews();
  return *this;
}

void MyNoteBook::createContainers()
{
  const IString heading = getResourceString(3015);
  const unsigned long charWidth = std::max(1ul, IFont(objectCountText_).avgCharWidth());
  // The split lies at 60 characters but at most at half the default window width. With 8 pixels a
  // character and a window of 924, that is the smaller of 480 and 462. The lower limit of 1 on the
  // character width keeps these sizes from becoming 0.
  const unsigned long split =
      std::min<unsigned long>(60 * charWidth, static_cast<unsigned long>(defaultFramingSpec().width() / 2));
  // Sets up one page's container and returns null, after telling the user, when it cannot be made.
  // The columns are made before the call and stay in the caller's array, so the destructor frees
  // them even after a failure.
  auto build = [&](unsigned long id, IMultiCellCanvas *canvas, IContainerColumn **columns, std::size_t count,
                   const char *failure, const IString &title) -> ICnrCtl * {
    AMaintenanceContainer *container = nullptr;
    try {
      container = new AMaintenanceContainer(id, canvas, canvas);
    } catch (const IException &exception) {
      IMessageBox box(this);
      box.setTitle("Error");
      box.show(failure, IMessageBox::okButton | IMessageBox::informationIcon);
      showExceptionMessage("XXXXXX", exception);
      return nullptr;
    }
    container->setExtendedSelection();
    container->setTitle(title);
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
  filesContainer_ =
      build(filesContainerId, filesCanvas_, filesColumns_, 5, "Error starting Files container control", heading);
  kvt::maintenance::makeRecordColumns(shelvesColumns_, false);
  // makeRecordColumns() has already filled the array. Its title column is replaced by one that can
  // also write the title back, and the array owns its columns, so the old one has to be deleted.
  delete shelvesColumns_[0];
  shelvesColumns_[0] = new IContainerColumn(recordText<B>(&B::title), recordStore(&B::setTitle),
                                            getResourceString(3002));
  shelvesContainer_ =
      build(shelvesContainerId, shelvesCanvas_, shelvesColumns_, 4, "Error starting Shelves Container control", heading);
  missingColumns_[0] = new IContainerColumn(recordText<B>(&B::title), getResourceString(3036));
  missingColumns_[1] = new IContainerColumn(recordText<B>(&B::fileName), getResourceString(3037));
  missingColumns_[2] = new IContainerColumn(recordText<B>(&B::hostFileType), getResourceString(3038));
  // The last two columns read members of ACatalogFileObject, so the rows of this page must stand
  // for file records. fillPage() keeps to that by taking them from the file set alone.
  missingColumns_[3] = new IContainerColumn(recordText<F>(&F::shelfFileName), getResourceString(3040));
  missingColumns_[4] = new IContainerColumn(recordText<F>(&F::shelfTitle), getResourceString(3039));
  // The Missing page's books are excluded from their shelves, not deleted.
  missingContainer_ = build(missingContainerId, missingCanvas_, missingColumns_, 5,
                            "Error starting Shleves With Missing Books Container control",
                            "Select missing books to exclude from their shelves");
}

// Returns 0 once the notebook has its catalogue, otherwise the result of the reading. A cancel,
// -1, is only traced; other failures are also shown in a box. On failure it leaves before catalog_
// and the objects that work on it are assigned.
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
  // The order matters: the analysis is given both the catalogue and the jobs object made just
  // before it.
  jobs_ = std::make_unique<kvt::maintenance::RecordJobs>(*catalog_);
  analysis_ = std::make_unique<kvt::maintenance::CatalogAnalysis>(*catalog_, *jobs_);
  transfer_ = std::make_unique<kvt::maintenance::ShelfTransfer>(*repository, callerWindow_);
  // Only the page on top (Shelves) gets its rows here; the Files and
  // Missing pages get theirs when first turned to (fillPage), from the
  // catalogue as it then is.
  ACatalogGroupObjectsSet *shelfSet = catalog_->groupObjectsSet();
  kvt::maintenance::ProgressCount progress(shelfSet ? shelfSet->numberOfElements() : 0, nullptr);
  progress.setText("Adding Items to Containers . . .");
  shelvesContainer_->setRefreshOff();
  // In slices of kFillSlice: the page is not drawn before the notebook is
  // shown, once all are in, and each hand-over costs a lock and a copy of
  // its columns. The bar still moves every 50.
  std::vector<ICnrObj *> shelves;
  if (shelfSet) {
    // Starts with the records already on the page and grows with each row made, so a record gets
    // one row even if the set lists it twice.
    std::unordered_set<const ACatalogBaseObject *> held;
    for (ICnrObj *o : shelvesContainer_->objects()) held.insert(recordOf(o));
    ACatalogGroupObjectsSet::Cursor cursor(*shelfSet);
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext()) {
      if (held.insert(cursor.element()).second) shelves.push_back(rows_.make(cursor.element()));
      // Counts records walked, not rows made, so skipped duplicates count as well. advance() has
      // not yet run for this record, hence the + 1: the hand-over comes at records 4096, 8192 and
      // so on.
      if ((progress.count() + 1) % kFillSlice == 0) {
        shelvesContainer_->addObjects(shelves);
        shelves.clear();
      }
      progress.advance();
    }
  }
  // Hands over what the last full slice left: of 10,000 shelves, two slices go in the loop and
  // 1,808 here. Refresh is turned on again only after this.
  shelvesContainer_->addObjects(shelves);
  shelvesContainer_->setRefreshOn();
  progress.close();
  {
    std::lock_guard<std::mutex> lock(progressMutex_);
    fillProgress_ = progress.record();
  }
  // Comes after the rows are in, because the Shelves count is taken from the container, while the
  // other two pages are still counted from the catalogue.
  updateObjectCount();
  traceToProfile(IString("Analyzing the catalog...") + crlf);
  updateReplacedBy();
  return 0;
}

void MyNoteBook::fillPage(int position)
{
  // Position 1 also picks missingFilled_ here, but the next line returns before the flag matters.
  std::atomic<bool> &filled = position == 2 ? filesFilled_ : missingFilled_;
  if (position == 1 || filled || !catalog_) return;
  ICnrCtl *container = position == 2 ? filesContainer_ : missingContainer_;
  // Under the record mutex: a delete or exclusion frees its records only
  // after taking their rows out of the pages under the same mutex, so the
  // page gets no row of a record that is going.
  std::lock_guard<std::recursive_mutex> records(catalog_->recordMutex());
  std::vector<ICnrObj *> rows;
  if (ACatalogFileObjectsSet *fileSet = catalog_->fileObjectsSet()) {
    const bool missing = position == 3;
    ACatalogFileObjectsSet::Cursor cursor(*fileSet);
    // A file record goes to exactly one of the two pages: to Missing if a shelf misses it,
    // otherwise to Files. updateObjectCount() splits the set by the same test, so its numbers
    // agree with the rows made here.
    for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
      if ((cursor.element()->missingFromGroup() != nullptr) == missing) rows.push_back(rows_.make(cursor.element()));
  }
  container->setRefreshOff();
  container->addObjects(rows);
  container->setRefreshOn();
  // Set last, still under the record mutex: until the rows are in, a count on another thread goes
  // by the catalogue and not by a half-filled container.
  filled = true;
}

// Picks the rows a command works on. A command from outside the pop-up menu takes all selected
// rows, and so does one from a menu opened on a selected row. If the menu was opened on a row
// outside the selection, only the cursored row is taken and the selection is left alone. Rows
// without a record are dropped.
std::vector<ICnrObj *> MyNoteBook::commandRows(ICnrCtl *container)
{
  const bool walkSelected = !popUpMenuShown_ || (currentRow_ && container->isSelected(currentRow_));
  ICnrCtl::ObjectCursor cursor(*container, walkSelected ? ICnrCtl::ObjectCursor::selectedObjects
                                                         : ICnrCtl::ObjectCursor::cursoredObject);
  std::vector<ICnrObj *> rows;
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (recordOf(cursor.current())) rows.push_back(cursor.current());
  return rows;
}

std::vector<ACatalogBaseObject *> MyNoteBook::commandObjects(ICnrCtl *container)
{
  std::vector<ACatalogBaseObject *> objects;
  for (ICnrObj *row : commandRows(container))
    if (ACatalogBaseObject *record = recordOf(row)) objects.push_back(record);
  return objects;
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
    // The row under the pop-up menu becomes the only selected one, so the details are for that row
    // even if it was part of a larger selection. commandRows() then finds it selected and returns
    // it alone.
    if (popUpMenuShown_ && currentRow_) {
      ICnrCtl::ObjectCursor selected(*currentContainer_, ICnrCtl::ObjectCursor::selectedObjects);
      for (selected.setToFirst(); selected.isValid(); selected.setToNext())
        currentContainer_->setSelected(selected.current(), false);
      currentContainer_->setSelected(currentRow_);
    }
    const std::vector<ACatalogBaseObject *> objects = commandObjects(currentContainer_);
    if (objects.empty()) {
      // The mutex is released before the message, so that other threads do not wait for the user
      // to answer.
      records.unlock();
      showErrorMessage(this, "%s", "You must select an item before using this function.");
      return;
    }
    // Only the first object is shown. A cast that does not fit gives null, which mDetailsWin
    // accepts.
    if (shelvesPageShown_) shelf = dynamic_cast<ACatalogGroupObject *>(objects.front());
    else file = dynamic_cast<ACatalogFileObject *>(objects.front());
  }
  {
    mDetailsWin details(catalog(), pageShown(), this, repositoryMode, shelf, file,
                        repositoryMode ? "Repository Details" : "Selected Object Details", 15000,
                        IWindow::desktopWindow(), mDetailsWin::defaultFramingSpec(), mDetailsWin::defaultStyle());
    // The window has its texts by now, so the records are free again before showModally(). Kept
    // longer, the mutex would hold up every thread that needs the records until the user closes
    // the window.
    records.unlock();
    details.initializePart();
    details.setFocus();
    details.showModally();
  }
  popUpMenuShown_ = 0;
}

void MyNoteBook::setStatus(const IString &words)
{
  // The words are kept as well as shown, and both change under one lock, because
  // updateObjectCount() compares statusWords_ to learn whether someone has set a new status.
  std::lock_guard<std::mutex> lock(statusMutex_);
  statusWords_ = words;
  statusText_->setText(words);
}

// Covers the status with its own words, counts the three pages and then puts the old status back.
// It runs on countThread_ or directly from readCatalog(). The record mutex is taken and released
// between the two status locks, so this method never holds both at once.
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
  // A page without its rows yet is counted from the catalogue.
  unsigned long files = 0;
  unsigned long missing = 0;
  // Each flag is read once. If a page is filled while the count runs, the choice between catalogue
  // and container below still matches what was counted here.
  const bool filesFilled = filesFilled_;
  const bool missingFilled = missingFilled_;
  if (catalog_ && (!filesFilled || !missingFilled)) {
    std::lock_guard<std::recursive_mutex> records(catalog_->recordMutex());
    if (ACatalogFileObjectsSet *fileSet = catalog_->fileObjectsSet()) {
      ACatalogFileObjectsSet::Cursor cursor(*fileSet);
      for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
        ++(cursor.element()->missingFromGroup() ? missing : files);
    }
  }
  filesCount_ = filesFilled ? filesContainer_->objectCount() : files;
  shelvesCount_ = shelvesContainer_->objectCount();
  missingCount_ = missingFilled ? missingContainer_->objectCount() : missing;
  const unsigned long shown = shelvesPageShown_ ? shelvesCount_ : filesPageShown_ ? filesCount_ : missingCount_;
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    objectCountText_->setText(kvt::maintenance::objectCountWords(shown));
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
  // One thread object serves all counts, so an earlier count has to end before it is started
  // again; the caller waits that long.
  countThread_.waitFor();
  countThread_.start(this, &MyNoteBook::updateObjectCount);
}

kvt::maintenance::ProgressRecord MyNoteBook::fillProgress() const
{
  // The record is returned as a copy made under the lock, so the caller can read it while the
  // original is being replaced.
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
  // Selecting and deselecting share this path; the flag travels in the function object, and only
  // the current container is walked.
  ACatalogCnrApplyFn apply(currentContainer_, select);
  currentContainer_->applyToAllObjects(apply);
  return true;
}

// Runs a body on a thread of its own. Erasing and growing the vector can move the IThread objects,
// so no reference to one may be kept past this call.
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
  // Searches the container that find_ works on, which need not be the current one. The position
  // found is not used here.
  return kvt::maintenance::ContainerFind::findText(find_.container(), text, object, target);
}

void MyNoteBook::findFirst()
{
  // find_ gets the mutex before the search starts. catalog_ is dereferenced without a test, so
  // this may be called only once the catalogue has been read.
  find_.setRecordMutex(&catalog_->recordMutex());
  find_.findFirst(this, findTextObject_, currentContainer_, {menuBar_, findNextId, findPreviousId});
}

void MyNoteBook::findAgain(bool forward)
{
  find_.findAgain(forward, findTextObject_, {menuBar_, findNextId, findPreviousId});
}

bool MyNoteBook::saveAs()
{
  // Without a catalogue there is no mutex to hand over, so null is passed in its place.
  kvt::maintenance::saveContainerReport(this, currentContainer_, pageShown(),
                                       catalog_ ? &catalog_->recordMutex() : nullptr);
  return true;
}

void MyNoteBook::startSort(unsigned long command)
{
  // The container and the kind of sort are fixed before the thread starts, so turning to another
  // page meanwhile does not change what is sorted.
  ICnrCtl *container = currentContainer_;
  const ACatalogCnrCompareFn::Kind kind = sortKind(command, pageShown());
  startShort([this, container, kind] {
    {
      // Held for the whole sort, so that no thread that changes records under this mutex can do so
      // between two comparisons. sortsEnded_ goes up only after it is released.
      std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
      container->sort(ACatalogCnrCompareFn(kind));
    }
    ++sortsEnded_;
  });
}

bool MyNoteBook::setExtendedSelection()
{
  // Only the current container is handed over, whereas the constructor sets all three. Both menu
  // ids go along with the new type.
  kvt::maintenance::setSelectionType(currentContainer_, AProfileObject::extendedSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

bool MyNoteBook::setMultipleSelection()
{
  kvt::maintenance::setSelectionType(currentContainer_, AProfileObject::multipleSelection, menuBar_, extendedSelectionId, multipleSelectionId);
  return true;
}

// Returns 1 when the notebook may close and 0 when it must stay open. What can refuse comes first:
// Files Views, sends, then a delete. Only after that are the analysis stopped and the views
// closed, so a refused exit has ended nothing. Without a catalogue there is nothing to write and
// it may close at once.
int MyNoteBook::exitFunction()
{
  if (!catalog_ || readFailed_) return 1;
  if (!filesViewsMayClose()) return 0;
  if (sendsRunning() > 0) {
    // The message runs on its own thread, so this call returns without waiting for an answer. The
    // isStarted() test keeps a second exit attempt from opening another box.
    if (!ftpMessageThread_.isStarted()) ftpMessageThread_.start(this, &MyNoteBook::ftpRunningMessage);
    return 0;
  }
  if (deleteRunning()) {
    // One box; the delete's end takes it away.
    if (!deleteMessageThread_.isStarted()) deleteMessageThread_.start(this, &MyNoteBook::deleteRunningMessage);
    return 0;
  }
  // A running analysis is broken off and not waited for to its end, and the status it may have
  // left is cleared. A count, by contrast, is allowed to finish.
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
  // Each change was written as it was made; this writes only what a failed
  // write of a change left.
  kvt::catalog::CatalogFile file(*catalog_);
  // write() gives 0 on success. Each Retry calls it again on the same CatalogFile, and
  // writeFailure() supplies the reason shown in the box.
  while (file.write(0) != 0) {
    IMessageBox box(this);
    box.setTitle("TWD/VASK Message");
    const IMessageBox::Response answer =
        box.show("MyNoteBook::exitFunction() Catalog File could not be updated - " +
                     catalog_->repository()->catalogFilename() + " (" + file.writeFailure() + ")",
                 IMessageBox::retryCancelButton | IMessageBox::warningIcon);
    // Cancel closes all the same; the changes since the read are lost.
    if (answer != IMessageBox::retry) break;
  }
  return 1;
}
