#pragma once
// mChildWin: the Files View, a window of its own listing the file records
// of the shelves chosen in the notebook, in one container. It deletes,
// sorts, finds, selects and saves as the notebook's Files page does, on the
// notebook's thread; its delete, count, analysis and sorts run on threads.
//
// A delete is framed by command events to the notebook: 1046 when it
// starts, then exactly one of 1051 (it ended without deleting, refusals
// included) or 1047 (it deleted and the ReplacedBy analysis of the whole
// catalogue that follows has ended: the window's own 1050, or its Exit
// during the analysis). The notebook answers 1047 with 1048 to every open
// Files View: each recounts, and one left empty closes itself.
//
// The analysis holds the catalogue's run guard from its start until the
// window thread has applied its marks at 1050, so no delete of the
// notebook or of another Files View changes the records under it.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "maintenance/acatalogcnrfns.h"
#include "maintenance/catalogmarks.h"
#include "maintenance/cnrfind.h"
#include "maintenance/recordjobs.h"
#include "maintenance/recordrow.h"
#include "maintenance/replacedbytable.h"
#include "receiver/afindtext.h"
#include "platform/os/ithread.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/icnrmenuhandler.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ikeyboardhandler.h"

class ACatalog;
class ACatalogBaseObject;
class ACatalogFileObjectsSet;
class ACatalogGroupObjectsSet;
class AMaintenanceContainer;
class IAcceleratorTable;
class IContainerColumn;
class IMenuBar;
class IMultiCellCanvas;
class IStaticText;
class MProgressObject;

class mChildWin : public IFrameWindow,
                  public ICommandHandler,
                  public ICnrHandler,
                  public ICnrMenuHandler,
                  public IKeyboardHandler {
public:
  // Menu items as offsets from the window id (15000 gives the ids below);
  // the find items and the selection check marks use fixed ids.
  enum ItemOffset : unsigned long {
    exitOffset = 2, fileMenuOffset = 3, sortMenuOffset = 4, findMenuOffset = 5, optionsMenuOffset = 6,
    helpMenuOffset = 7, saveAsOffset = 8, sortTitleOffset = 9, sortFileNameOffset = 10, sortFileTypeOffset = 11,
    sortReplacedOffset = 13, sortReferenceCountOffset = 14, selectAllOffset = 18, deselectAllOffset = 19,
    generalHelpOffset = 22, windowHelpOffset = 23, aboutOffset = 24, helpSeparatorOffset = 25,
    serviceOffset = 26, deleteOffset = 27, popUpMenuOffset = 28
  };
  enum ItemId : unsigned long {
    findFirstId = 15015, findNextId = 15016, findPreviousId = 15017, extendedSelectionId = 15033,
    multipleSelectionId = 15034
  };
  enum EventId : unsigned long { deleteStarts = 1046, deleteEnded = 1047, catalogueShrank = 1048,
                                 recount = 1049, analysisEnded = 1050, deleteNothing = 1051 };
  enum WindowId : unsigned long { containerId = 29, fontTextId = 15001, objectCountId = 15030, statusId = 15032 };

  // The shelves are read here and not kept; the catalogue, the notebook and
  // its record jobs are not owned. The notebook owns the frame and receives
  // 1046, 1047 and 1051.
  mChildWin(ACatalogGroupObjectsSet *shelves, ACatalog *catalog, IWindow *notebook,
            kvt::maintenance::RecordJobs *jobs, unsigned long id,
            IWindow *parent, const IRectangle &rectangle, const IFrameWindow::Style &style, const char *title);
  ~mChildWin() override;
  mChildWin(const mChildWin &) = delete;
  mChildWin &operator=(const mChildWin &) = delete;

  // From a desktop of the given size (the desktop's own when empty).
  static IRectangle defaultFramingSpec(const ISize &desktop = ISize());
  static IString defaultTitle() { return "TWD - Files View"; }
  // The files of the shelves in the set's order, each once; the shelf's
  // own file after the files it lists.
  static std::vector<ACatalogBaseObject *> filesOfShelves(ACatalogGroupObjectsSet *shelves);

  virtual mChildWin &initializePart();
  // False when the container could not be made: the window closes itself.
  bool isUsable() const { return container_ != nullptr; }

  // Starts deleteProcess on its thread; false (ignored) while this window's
  // delete or its analysis runs.
  bool startDelete();
  virtual void deleteProcess();
  // 1 when deleteObjects took the lists, else 0 after 1051 was posted.
  virtual int deleteSelectedObjects(ICnrCtl *container);
  // On the analysis thread: the marks of the whole catalogue.
  virtual void analyzeCatalog();
  virtual void updateObjectCount();
  virtual bool selectAll(bool select);
  virtual bool setExtendedSelection();
  virtual bool setMultipleSelection();
  // Writes the container as the notebook's Files page report.
  virtual bool saveAs();
  virtual void findFirst();
  virtual void showAboutWindow();
  virtual void showServiceWindow();
  // Exit: false while this window's delete runs (the message is shown).
  bool exitWindow();

  ICnrCtl *container() const;
  IMenuBar *menuBar() const { return menuBar_; }
  IStaticText *objectCountText() const { return objectCountText_; }
  IStaticText *statusText() const { return statusText_; }
  IWindow *notebook() const { return notebook_; }
  // From the Delete command until the delete has decided: refused,
  // abandoned, or gone ahead with its analysis started.
  bool deleteRunning() const { return deleteWorking_; }
  // From the start of the post-delete analysis until 1050 is handled.
  bool analysisRunning() const { return analysisPending_; }
  bool busy() const { return deleteRunning() || analysisRunning(); }
  bool popUpMenuShown() const { return popUpMenuShown_ != 0; }
  // Whether the analysis's progress window is open.
  bool progressShown() const;
  // Handled counts, for tests waiting for an end.
  unsigned long deletesEnded() const { return deletesEnded_; }
  unsigned long analysesEnded() const { return analysesEnded_; }
  unsigned long countsDone() const { return countsDone_; }
  unsigned long sortsEnded() const { return sortsEnded_; }
  unsigned long findsEnded() const { return find_.findsEnded(); }
  unsigned long commandsEnded() const { return commandsEnded_; }
  IPoint lastPointerTarget() const { return find_.lastPointerTarget(); }
  AFindText &findTextObject() { return findTextObject_; }
  unsigned long itemId(ItemOffset offset) const { return id() + offset; }

protected:
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool makePopUpMenu(IMenuEvent &event) override;
  bool virtualKey(IKeyboardEvent &event) override;

  virtual mChildWin &makeConnections();
  void addObjectsToContainer(ACatalogGroupObjectsSet *shelves);
  void startCount();
  void refreshContainer();
  void startShort(std::function<void()> body);
  void postToNotebook(unsigned long event);
  void refused();
  void deleteRunningMessage();
  void analysisEnd();
  void stopAnalysis();
  void recordsGone();
  void removeRecords(ACatalogFileObjectsSet *files, ACatalogGroupObjectsSet *shelves);

private:
  ACatalog *catalog_;
  IWindow *notebook_;
  // The notebook's rule of one job at a time; a view without a notebook
  // (benches) keeps one of its own.
  std::unique_ptr<kvt::maintenance::RecordJobs> ownJobs_;
  kvt::maintenance::RecordJobs *jobs_ = nullptr;
  std::unique_ptr<IAcceleratorTable> accelerators_;
  IMenuBar *menuBar_ = nullptr;
  IMultiCellCanvas *clientCanvas_ = nullptr;
  IStaticText *fontText_ = nullptr;
  IStaticText *objectCountText_ = nullptr;
  IStaticText *statusText_ = nullptr;
  AMaintenanceContainer *container_ = nullptr;
  IContainerColumn *columns_[5] = {};
  std::atomic<int> popUpMenuShown_{0};
  // The row the pop-up menu was opened on.
  std::atomic<ICnrObj *> currentRow_{nullptr};
  // The container's rows, one per record shown.
  RecordRows rows_;
  AFindText findTextObject_;
  kvt::maintenance::ContainerFind find_;
  IThread deleteThread_;
  IThread countThread_;
  IThread replacedByThread_;
  IThread deleteMessageThread_;
  std::vector<IThread> shortThreads_;
  std::atomic<unsigned long> objectCount_{0};
  // The analysis: its stop request, its marks for the window thread, and
  // whether it took the run guard (released once the marks are applied).
  std::atomic<bool> deleteWorking_{false};
  std::atomic<bool> analysisPending_{false};
  std::atomic<bool> analysisStop_{false};
  std::atomic<bool> guardHeld_{false};
  std::atomic<bool> marksReady_{false};
  kvt::maintenance::CatalogMarks marks_;
  // The catalogue's marks, shared with the notebook; held while shown.
  std::shared_ptr<kvt::maintenance::ReplacedByTable> replacedBy_;
  mutable std::mutex progressMutex_;
  std::unique_ptr<MProgressObject> progress_;
  std::atomic<bool> deleteFlashing_{false};
  std::atomic<unsigned long> deletesEnded_{0};
  std::atomic<unsigned long> analysesEnded_{0};
  std::atomic<unsigned long> countsDone_{0};
  std::atomic<unsigned long> sortsEnded_{0};
  std::atomic<unsigned long> commandsEnded_{0};
};
