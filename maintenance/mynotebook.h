#pragma once
// MyNoteBook: the maintenance notebook of one repository's catalogue: the
// Shelves, Files and Missing pages, the menu bar, the object count, and
// Exit. Each job that changes the disk writes the catalogue file before it
// reports, and puts back what it changed when that write fails; Exit
// writes it only where a failed write could not be put back. Its jobs run
// in units of
// their own (docs/maintenance.md has the map): it starts them, shows what
// they report and hands records to its containers. Whether a job may start
// is RecordJobs' rule, which the Files Views ask too.

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/icnrctl.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/ipagehandler.h"
#include "platform/ui/icnrmenuhandler.h"
#include "platform/ui/ikeyboardhandler.h"
#include "platform/ui/icnredithandler.h"
#include "platform/os/ithread.h"
#include "maintenance/acatalogcnrfns.h"
#include "maintenance/cnrfind.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/progresscount.h"
#include "maintenance/recordjobs.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedby.h"
#include "receiver/afindtext.h"
#include <mutex>

class ACatalog;
class ACatalogBaseObject;
class ACatalogGroupObject;
class ACatalogFileObjectsSet;
class ACatalogGroupObjectsSet;
class ARepository;
class IAcceleratorTable;
class MExceptionFile;
class IContainerColumn;
class IMenuBar;
class IMultiCellCanvas;
class IStaticText;
class ICnrHandler;
class mChildWin;
namespace kvt::maintenance {
class CatalogAnalysis;
class SentEdit;
class ShelfTransfer;
class TitleEdit;
struct ShelfEditReport;
}  // namespace kvt::maintenance

class MyNoteBook : public IFrameWindow,
                   public ICommandHandler,
                   public IPageHandler,
                   public ICnrMenuHandler,
                   public IKeyboardHandler,
                   public ICnrEditHandler {
public:
  enum ItemId : unsigned long {
    fileMenu = 15007, viewContentsId = 15024, detailsMenu = 15043, selectedObjectId = 15045, fileSeparator1 = 15052,
    deleteId = 15035, updateReplacedById = 15041, editTitleId = 15046, excludeId = 15049, fileSeparator2 = 15053,
    saveAsId = 15012, exitId = 15006, sortMenu = 15008, sortTitleId = 15013, sortFileNameId = 15014,
    sortReplacedId = 15017, sortFileTypeId = 15015, sortReferenceCountId = 15018, findMenu = 15009,
    findFirstId = 15019, findNextId = 15020, findPreviousId = 15021, optionsMenu = 15010, selectAllId = 15022,
    deselectAllId = 15023, extendedSelectionId = 15054, multipleSelectionId = 15055, helpMenu = 15011,
    generalHelpId = 15025, windowHelpId = 15026, aboutId = 15027, serviceId = 15029, repositoryDetailsId = 15044
  };
  enum EventId : unsigned long {
    deleteEnded = 1044, analysisEnded = 1045, childDeleteStarts = 1046, childDeleteEnded = 1047,
    childDeleteNotice = 1048, childDeleteNothing = 1051,
    // The notebook's delete ended without reaching the catalogue.
    deleteAbandoned = 1052,
    // A shelf send ended.
    sendEnded = 1053
  };
  enum WindowId : unsigned long {
    notebookId = 15001, shelvesCanvasId = 15003, filesCanvasId = 15005, missingCanvasId = 15034,
    objectCountId = 15040, statusId = 15042, filesContainerId = 30, shelvesContainerId = 32, missingContainerId = 37
  };

  MyNoteBook(ARepository *repository, IWindow *caller, unsigned long id, IWindow *parent, IWindow *owner,
             const IRectangle &rectangle, const IFrameWindow::Style &style, const char *title);
  ~MyNoteBook() override;
  MyNoteBook(const MyNoteBook &) = delete;
  MyNoteBook &operator=(const MyNoteBook &) = delete;

  // From a desktop of the given size (the desktop's own when empty).
  static IRectangle defaultFramingSpec(const ISize &desktop = ISize());
  static IString defaultTitle();

  virtual MyNoteBook &initializePart();
  // 0 when the pages are filled, else the catalogue read's result.
  virtual int readCatalog(ARepository *repository);
  virtual void createContainers();
  virtual void resetMenuItems();
  virtual void enableMenuItems();
  // On countThread: the counts of the three pages and the count text of the
  // page shown.
  virtual void updateObjectCount();
  // Starts updateObjectCount on countThread, after a count still running.
  void startObjectCount();
  // Counts of the pages that have ended.
  unsigned long countsEnded() const { return countsEnded_; }
  // The progress of the last page fill and of the last analysis.
  kvt::maintenance::ProgressRecord fillProgress() const;
  kvt::maintenance::ProgressRecord analysisProgress() const;
  // Disables the items that must wait and starts analyzeCatalog on its thread.
  virtual void updateReplacedBy();
  // On the analysis thread: runs the analysis unit, whose marks the window
  // thread applies at event 1045.
  virtual void analyzeCatalog();
  bool analysisRunning() const { return running(kvt::maintenance::Job::analysis) > 0; }
  // Analyses whose end the window thread has handled (marks applied).
  unsigned long analysesEnded() const { return analysesEnded_; }
  bool deleteRunning() const { return running(kvt::maintenance::Job::notebookDelete) > 0; }
  // A delete, the analysis or a Files View delete runs: records may change
  // or go, so the commands that read or change records wait for its end.
  bool recordsBusy() const { return jobs_ && jobs_->recordsBusy(); }
  // The one rule of which job may start; none before the catalogue is read.
  kvt::maintenance::RecordJobs *recordJobs() const { return jobs_.get(); }
  // Deletes of this notebook whose end the window thread has handled.
  unsigned long deletesEnded() const { return deletesEnded_; }
  // Starts deleteProcess on its thread for the page shown; false when a
  // delete or the analysis runs.
  bool startDelete();
  // On the delete thread.
  virtual void deleteProcess();
  // Tests hold a delete here, on the delete thread, once the user has
  // confirmed it and before its records are looked at.
  void setDeleteHoldForTests(std::function<void()> hold) { deleteHoldForTests_ = std::move(hold); }
  // 1 when the lists went to the catalogue, 0 when nothing was done.
  virtual int deleteSelectedObjects(ICnrCtl *container);
  virtual bool selectAll(bool select);
  // Sorts the page shown by a key on a short-lived thread; the compare
  // object follows the page (the Missing page relabels the Sort items).
  void startSort(unsigned long command);
  // The compare of a Sort command on a page (1 Shelves, 2 Files, 3 Missing).
  static ACatalogCnrCompareFn::Kind sortKind(unsigned long command, int page);
  // Find first on the window thread (the find window is modal); next and
  // previous on short-lived threads, moving the cursor of the last first.
  virtual void findFirst();
  virtual void findAgain(bool forward);
  // Whether the object shows the text; a hit is scrolled into view and the
  // pointer moved to its centre.
  virtual bool findText(const IString &text, ICnrObj *object);
  AFindText &findTextObject() { return findTextObject_; }
  // Finds of this notebook that have ended.
  unsigned long findsEnded() const { return find_.findsEnded(); }
  // The desktop point the pointer was last sent to.
  IPoint lastPointerTarget() const { return find_.lastPointerTarget(); }
  // The text in pieces of at most width characters, broken at the last
  // blank, joined by separator.
  static IString wrapText(const IString &text, unsigned width, char separator)
  {
    return kvt::maintenance::wrapText(text, width, separator);
  }
  // The report line of a record on a page (1 Shelves, 2 Files, 3 Missing).
  static IString formatSaveAsLine(const ACatalogBaseObject *record, const IString &firstPiece, int page)
  {
    return kvt::maintenance::saveAsLine(record, firstPiece, page);
  }
  // Writes the page shown as a report; always true.
  virtual bool saveAs();
  // Sorts of this notebook that have ended.
  unsigned long sortsEnded() const { return sortsEnded_; }
  virtual bool setExtendedSelection();
  virtual bool setMultipleSelection();
  // 0: stay open; 1: may close.
  virtual int exitFunction();

  // True when a page container could not be made or the catalogue could
  // not be read: the notebook closed itself.
  // Details of the repository (1) or of the chosen object (0), modal.
  virtual void showDetails(int repositoryMode);
  // The foundation's Service and About windows, modal.
  virtual void showServiceWindow();
  virtual void showAboutWindow();
  // Edit title (Shelves page): opens the in-place edit of one shelf's title.
  virtual void editTitle();
  bool titleEditRunning() const { return titleEditRunning_; }
  // Exclude from shelf (Missing page): the chosen missing books leave their
  // shelf files, the catalogue and the pages; the shelves are sent back.
  virtual void excludeFromShelf();
  int sendsRunning() const { return running(kvt::maintenance::Job::shelfSend); }
  // Sends of this notebook that have ended.
  unsigned long sendsEnded() const { return sendsEnded_; }
  bool readFailed() const { return readFailed_; }
  bool popUpMenuShown() const { return popUpMenuShown_ != 0; }
  ACatalog *catalog() const { return catalog_; }
  ICnrCtl *filesContainer() const { return filesContainer_; }
  ICnrCtl *shelvesContainer() const { return shelvesContainer_; }
  ICnrCtl *missingContainer() const { return missingContainer_; }
  ICnrCtl *currentContainer() const { return currentContainer_; }
  IMenuBar *menuBar() const { return menuBar_; }
  INotebook *notebook() const { return notebook_; }
  IStaticText *objectCountText() const { return objectCountText_; }
  IStaticText *statusText() const { return statusText_; }
  // 1 Shelves, 2 Files, 3 Missing.
  int pageShown() const { return shelvesPageShown_ ? 1 : filesPageShown_ ? 2 : 3; }
  // A page's object count as last counted (1 Shelves, 2 Files, 3 Missing):
  // its rows, or the catalogue's records for a page not yet turned to.
  unsigned long pageCount(int position) const
  {
    return position == 1 ? shelvesCount_.load() : position == 2 ? filesCount_.load() : missingCount_.load();
  }
  IPageHandle page(int position) const;
  // Save-as, details and exclusion commands whose handling has ended.
  unsigned long commandsEnded() const { return commandsEnded_; }
  // Page changes whose handling has ended.
  unsigned long pageChanges() const { return pageChanges_; }
  // The items of a page's pop-up menu over an object.
  static std::vector<unsigned long> popUpItems(int page);
  // Pop-up requests handled; the items of the last menu (none when the
  // last request was refused while a delete or the analysis ran).
  unsigned long popUpRequests() const { return popUpRequests_; }
  std::vector<unsigned long> lastPopUpItems() const
  {
    std::lock_guard<std::mutex> lock(popUpMutex_);
    return lastPopUpItems_;
  }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool select(IPageSelectEvent &event) override;
  // A pop-up menu over an object of a page; none while a delete or the
  // analysis runs.
  bool makePopUpMenu(IMenuEvent &event) override;
  // The Delete key on the Files and Shelves pages.
  bool virtualKey(IKeyboardEvent &event) override;
  bool beginEdit(ICnrEditEvent &event) override;
  // A confirmed edit changes the shelf's records and its shelf file and
  // sends it; an unconfirmed one puts the title back.
  bool endEdit(ICnrEditEvent &event) override;

  virtual MyNoteBook &makeConnections();
  // The menu bar with the selection mode's item checked
  // (mynotebookmenus.cpp).
  void makeMenuBar(bool extended);
  // The commands that read or change records: off while a delete, the
  // analysis or a Files View delete runs.
  static constexpr unsigned long recordItems[] = {deleteId,       updateReplacedById, viewContentsId,
                                                  detailsMenu,    editTitleId,        excludeId};
  // Event 1045: the marks of a completed analysis replace the old ones.
  void analysisEnd();
  void stopAnalysis();
  int running(kvt::maintenance::Job job) const { return jobs_ ? jobs_->running(job) : 0; }
  // Shows the notes, refusal or failure of a shelf edit; true when it went
  // ahead.
  bool showEditReport(const kvt::maintenance::ShelfEditReport &report);
  void forgetRecords(const std::vector<ACatalogBaseObject *> &records);
  void deleteRunningMessage();
  void pageSelected(int position);
  // The Files (2) or Missing (3) page's rows, made the first time it is
  // turned to.
  void fillPage(int position);
  // Disables the commands that must wait for running work: those of
  // records while recordsBusy, Delete while shelves are sent.
  void disableBusyItems();

  ARepository *repository_;
  ACatalog *catalog_ = nullptr;
  IWindow *callerWindow_;
  // The units, made once the catalogue is read; jobs_ outlives the others.
  std::unique_ptr<kvt::maintenance::RecordJobs> jobs_;
  std::unique_ptr<kvt::maintenance::CatalogAnalysis> analysis_;
  std::unique_ptr<kvt::maintenance::ShelfTransfer> transfer_;
  std::unique_ptr<kvt::maintenance::TitleEdit> titleEdit_;
  std::unique_ptr<IAcceleratorTable> accelerators_;
  IMenuBar *menuBar_ = nullptr;
  IMultiCellCanvas *clientCanvas_ = nullptr;
  INotebook *notebook_ = nullptr;
  IMultiCellCanvas *shelvesCanvas_ = nullptr;
  IMultiCellCanvas *filesCanvas_ = nullptr;
  IMultiCellCanvas *missingCanvas_ = nullptr;
  IPageHandle shelvesPage_;
  IPageHandle filesPage_;
  IPageHandle missingPage_;
  IStaticText *objectCountText_ = nullptr;
  IStaticText *statusText_ = nullptr;
  ICnrCtl *filesContainer_ = nullptr;
  ICnrCtl *shelvesContainer_ = nullptr;
  ICnrCtl *missingContainer_ = nullptr;
  ICnrCtl *currentContainer_ = nullptr;
  IContainerColumn *filesColumns_[5] = {};
  IContainerColumn *shelvesColumns_[4] = {};
  IContainerColumn *missingColumns_[5] = {};
  // Read by the delete thread too.
  std::atomic<int> filesPageShown_{0};
  std::atomic<int> shelvesPageShown_{1};
  std::atomic<int> missingPageShown_{0};
  std::atomic<int> popUpMenuShown_{0};
  // The row the pop-up menu was opened on.
  ICnrObj *currentRow_ = nullptr;
  // The pages' rows, one per record shown.
  RecordRows rows_;
  // The Files and Missing pages have their rows.
  std::atomic<bool> filesFilled_{false};
  std::atomic<bool> missingFilled_{false};
  std::atomic<unsigned long> filesCount_{0};
  std::atomic<unsigned long> shelvesCount_{0};
  std::atomic<unsigned long> missingCount_{0};
  IThread countThread_;
  std::atomic<unsigned long> countsEnded_{0};
  std::atomic<unsigned long> analysesEnded_{0};
  std::atomic<unsigned long> popUpRequests_{0};
  mutable std::mutex popUpMutex_;
  std::vector<unsigned long> lastPopUpItems_;
  mutable std::mutex progressMutex_;
  kvt::maintenance::ProgressRecord fillProgress_;
  kvt::maintenance::ProgressRecord analysisProgress_;
  // statusText's words, kept so a count gives back the words it covered.
  std::mutex statusMutex_;
  IString statusWords_;
  void setStatus(const IString &words);
  bool readFailed_ = false;
  IThread replacedByThread_;
  bool analysisTraced_ = false;
  std::atomic<bool> titleEditRunning_{false};
  IWindow *editField_ = nullptr;
  IThread deleteThread_;
  IThread deleteMessageThread_;
  ICnrCtl *deleteContainer_ = nullptr;
  std::function<void()> deleteHoldForTests_;
  std::atomic<bool> deleteFlashing_{false};
  std::atomic<unsigned long> deletesEnded_{0};
  std::atomic<unsigned long> sortsEnded_{0};
  std::atomic<unsigned long> pageChanges_{0};
  std::atomic<unsigned long> commandsEnded_{0};
  std::vector<IThread> shortThreads_;
  AFindText findTextObject_;
  kvt::maintenance::ContainerFind find_;
  std::atomic<unsigned long> sendsEnded_{0};
  std::vector<IThread> sendThreads_;
  IThread ftpMessageThread_;
  // The send of an edit's shelves, on a thread of its own; a refused send
  // puts the edit back (its records to the pages) before its box.
  void startSend(const std::vector<ACatalogGroupObject *> &shelves, std::shared_ptr<kvt::maintenance::SentEdit> edit);
  void showPutBack(const std::vector<ACatalogBaseObject *> &records);
  std::atomic<bool> sendPutBack_{false};
  void ftpRunningMessage();
  std::vector<ICnrObj *> commandRows(ICnrCtl *container);
  std::vector<ACatalogBaseObject *> commandObjects(ICnrCtl *container);
  void startShort(std::function<void()> body);

  // ---- Files Views (maintenance/mynotebookfilesview.cpp) ----
public:
  static constexpr int filesViewSlots = 5;
  // View contents: a Files View on the shelves chosen on the Shelves page,
  // in the first free slot; the too-many message when none is free.
  virtual void openFilesView();
  // The open Files Views, in slot order.
  std::vector<mChildWin *> filesViews() const;
  // Files View deletes between their 1046 and their 1047 or 1051.
  int childDeletesRunning() const { return running(kvt::maintenance::Job::filesViewDelete); }
  // Events 1046, 1047 and 1051 handled.
  unsigned long filesViewEvents() const { return filesViewEvents_; }

protected:
  void filesViewEvent(unsigned long event);
  // Refreshes the three pages under the record mutex.
  void refreshPages();
  // Enter or a double click on a shelf opens a Files View.
  bool shelfEntered(ICnrObj *object);
  // Exit: false (with the message) while a Files View deletes or analyses.
  bool filesViewsMayClose();
  void closeFilesViews();
  void connectFilesViews();
  void disconnectFilesViews();
  void tooManyFilesViewsMessage();
  struct FilesViewSlot {
    mChildWin *window = nullptr;
    unsigned long handle = 0;
  };
  // Written on the window thread, read by any.
  mutable std::mutex filesViewsMutex_;
  FilesViewSlot filesViews_[filesViewSlots];
  std::atomic<unsigned long> filesViewEvents_{0};
  IThread childDeleteMessageThread_;
  IThread filesViewMessageThread_;
  std::unique_ptr<ICnrHandler> shelfEnterHandler_;
  friend class AShelfEnterHandler;
  // ---- end of Files Views ----
};
