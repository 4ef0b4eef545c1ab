#pragma once
// AVaskWindow: the base of the receiver's list windows (Products, Shelves,
// Files, Tree, Process List) and of the contents windows. It builds the
// frame with its title, the menu bar and accelerators, the info line, the
// position field, the container and a pool of fifteen details columns;
// turns commands, the transfer processes' events (1034-1037) and
// container events into calls of its virtual operations, which the views
// override; and publishes the notifications by which the controller
// switches views, quits and restarts.
//
// The container's objects belong to the package; a window never deletes
// them. Handlers run on the thread that created the window. Sorts, filter
// passes, Show all, Find next and Find previous run on short-lived threads,
// one at a time per window: one that arrives while another runs waits for
// it. The members those threads write are atomic or guarded by that order.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/iobserver.h"
#include "platform/ui/icnrhandler.h"
#include "platform/ui/icnrmenuhandler.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/iframewindow.h"
#include "receiver/afiltercriteria.h"
#include "receiver/afindtext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindowguards.h"

class IAcceleratorTable;
class ICanvas;
class IContainerColumn;
class IMenuBar;
class IMultiCellCanvas;
class IStaticText;
class IThread;
class baseObject;

class AFilterWindow;

class AVaskWindow : public IFrameWindow,
                    public ICommandHandler,
                    public ICnrHandler,
                    public ICnrMenuHandler,
                    public IObserver,
                    public AVaskDropSink {
public:
  static const INotificationId close;
  static const INotificationId ftpStarted;
  static const INotificationId ftpComplete;
  static const INotificationId copyStarted;
  static const INotificationId copyComplete;
  static const INotificationId openSource;
  static const INotificationId refresh;
  static const INotificationId viewProdList;
  static const INotificationId viewGroupList;
  static const INotificationId viewFileList;
  static const INotificationId viewTreeList;

  // Menu and command ids.
  enum : unsigned long {
    ftpCompleteEvent = 1034, ftpStartedEvent = 1035, copyStartedEvent = 1036, copyCompleteEvent = 1037,
    fileMenu = 16006, viewsMenu = 16007, sortMenu = 16008, filterMenu = 16009, findMenu = 16010,
    optionsMenu = 16011, helpMenu = 16012, processMenu = 16013,
    addItem = 16015, removeItem = 16016, viewContentsItem = 16017, openItem = 16018, fileSeparator = 16019,
    saveAsItem = 16020, describeItem = 16021, closeItem = 16022,
    copyItem = 16024, ftpItem = 16025, nfsItem = 16026, sendItem = 16027,
    productsItem = 16029, shelvesItem = 16030, filesItem = 16031, treeItem = 16032,
    statusSortItem = 16035, fileDateSortItem = 16036, fileNameSortItem = 16037, fileTypeSortItem = 16038,
    shelfDateSortItem = 16039, shelfNameSortItem = 16040, languageSortItem = 16041, categorySortItem = 16043,
    orderNumberSortItem = 16044, productNumberSortItem = 16045, sizeSortItem = 16046, titleSortItem = 16047,
    showAllItem = 16049, filterItem = 16050, findFirstItem = 16055, findNextItem = 16056,
    findPreviousItem = 16057, selectAllItem = 16059, deselectAllItem = 16060, optionsSeparator = 16061,
    expandItem = 16062, collapseItem = 16063, generalHelpItem = 16065, windowHelpItem = 16066,
    popUpMenuId = 16076, openSourceItem = 16078, refreshItem = 16079, viewsSeparator = 16080,
    editTitleItem = 16081, newOrUpdatedItem = 16082, extendedItem = 16083, multipleItem = 16084,
  };
  // Control ids: the window's id plus these.
  enum : unsigned long { cellCanvasOffset = 1, infoOffset = 2, spacerOffset = 3, containerOffset = 4,
                         positionOffset = 77 };
  static constexpr unsigned long clientCanvasId = 32776;

  // The details columns that the views choose from.
  enum Column {
    statusColumn, fileDateColumn, fileNameColumn, filesColumn, fileTypeColumn, shelfDateColumn,
    shelfNameColumn, languageColumn, categoryColumn, orderNumberColumn, productNumberColumn, shelvesColumn,
    sizeColumn, titleColumn, levelColumn, columnCount
  };

  AVaskWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing, const Style &style,
              const char *title, Boolean mainView);
  ~AVaskWindow() override;

  // The profile's view-window rectangle.
  static IRectangle defaultFramingSpec();
  // The views' frame: the default style (with its maximise button).
  static Style viewStyle();
  // Contents windows: a dialog frame.
  static Style contentsStyle();
  // A rectangle of the view-window rectangle's size centred on the desktop.
  static IRectangle centredViewRectangle();
  // The frame title: title, then ": Disc <volume>" and ", <package name>"
  // unless the receiver created the descriptor.
  static IString frameTitle(const char *title);

  virtual AVaskWindow &initializePart();
  virtual Boolean addContents(baseObject *parent);
  virtual Boolean showFindMatch(const IString &text, baseObject *object);
  virtual void showPosition(int number);
  virtual int finishFill(Boolean flag);
  virtual int renumber(Boolean moveCursor);
  virtual void sort(char key, Boolean flag);
  virtual void sortObjects(char key, Boolean flag);
  virtual Boolean makeConnections();
  virtual void closeView();
  virtual IString objectLine(baseObject *object, const IString &piece);
  virtual Boolean addToProcessList();
  void dropOnProcessList(baseObject *object) override;
  virtual void fileMenuShowing();
  virtual void describe();
  virtual void editTitle();
  virtual void closeCommand();
  virtual Boolean viewContents();
  virtual Boolean openSelected();
  // Files open from the source directory: the descriptor's path, checked
  // and found whatever its case; a shelf by its shelf file there, or by
  // its name alone when the file is not there.
  virtual Boolean openInViewer(baseObject *object);
  virtual void openAnotherSource();
  virtual Boolean saveAs();
  virtual Boolean removeFromProcessList();
  virtual void findMenuShowing();
  virtual void findFirst();
  virtual void findNext();
  virtual void findPrevious();
  virtual void disableFindAgain();
  virtual unsigned long characterHeight() const { return characterHeight_; }
  virtual unsigned long characterWidth() const { return characterWidth_; }
  virtual void showGeneralHelp();
  virtual void helpForWindow();
  virtual void showAll();
  virtual void showNewOrUpdated();
  virtual void filter();
  virtual void adjustFilterWindow();
  virtual void applyFilter();
  virtual IPoint mapToDesktop(const IPoint &point);
  virtual Boolean expandTree(Boolean expand);
  virtual void selectAll(Boolean select);
  virtual Boolean setExtendedSelection();
  virtual Boolean setMultipleSelection();
  virtual Boolean copyProcess();
  virtual Boolean ftpProcess();
  virtual Boolean nfsProcess();
  virtual Boolean sendProcess();
  virtual void processMenuShowing();
  virtual int sequenceNumber(baseObject *object) const;
  virtual void setSequenceNumber(baseObject *object, int number);
  virtual void setSorted(int sorted) { sorted_.store(sorted); }
  virtual void setWaitPointer(Boolean on);
  virtual void sortMenuShowing();
  virtual void refreshView();
  virtual int isSorted() const { return sorted_.load(); }

  // Waits until the operations started on threads so far have ended.
  void waitForOperations();
  // Asks the operations started so far to stop (a box one shows closes
  // with its Escape answer), then waits for their end. Whoever closes the
  // window calls this one.
  void stopOperations();
  // True while a dialog that the window opened (the Find window, a find
  // box, Describe, Filter) is shown; the commands that would open a second
  // one do nothing then.
  bool isDialogShown() const { return dialogShown_.load(); }
  // The search text and a copy of the filter criteria; the criteria are
  // replaced as a whole.
  AFindText &findText() { return findText_; }
  AFilterCriteria filterCriteria() const;
  // Where the last find match put the mouse pointer (desktop coordinates).
  IPoint lastPointerTarget() const { return lastPointerTarget_; }
  // The filter window while it is open.
  AFilterWindow *filterWindow() const { return filterWindow_; }
  void setFilterCriteria(const AFilterCriteria &criteria);

  // The parts, for the controller, the views and tests.
  AVaskContainer *container() const { return container_; }
  IMenuBar *menuBar() const { return menuBar_.get(); }
  IStaticText *infoText() const { return infoText_; }
  IStaticText *spacerText() const { return spacerText_; }
  IStaticText *positionField() const { return positionText_; }
  IContainerColumn *column(Column which) const { return columns_[which].get(); }
  int objectCount() const { return objectCount_.load(); }
  int titleWidth() const { return titleWidth_; }
  baseObject *popUpObject() const { return popUpObject_; }
  Boolean popUpObjectSelected() const { return popUpObjectSelected_; }
  Boolean isMainView() const { return mainView_; }
  // The file that the last save as wrote or tried to write.
  IString lastSaveAsFile() const { return lastSaveAsFile_; }

protected:
  // Handler entry points.
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool enter(ICnrEvent &event) override;
  bool cursoredChanged(ICnrEmphasisEvent &event) override;
  bool scrolled(ICnrEvent &event) override;
  bool makePopUpMenu(IMenuEvent &event) override;
  bool menuShowing(IMenuEvent &event, ISubmenu &submenu) override;
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

  // For the views.
  void setPopUpObject(baseObject *object) { popUpObject_ = object; }
  void setTitleWidth(int width) { titleWidth_ = width; }
  void addColumns(const std::vector<Column> &order);
  // Title column 90 average characters wide, split after it at 60 or at
  // half the view rectangle's width when that is not larger.
  void sizeTitleColumnAndSplit();
  // The status column as wide as "Status New", or "Not installed" under
  // library management.
  void sizeStatusColumn();
  // The objects that a command acts on: the pop-up object alone when it was
  // not selected, else the selection in container order.
  std::vector<baseObject *> chosenObjects() const;
  std::vector<baseObject *> selectedObjects() const;
  // View contents of the chosen objects: create makes the contents window
  // (false: nothing to show), which gets each object's contents and ends
  // its fill moving the cursor (with cursorOnlyIfAllVisible, only when
  // every object added visible contents), runs modally, and is then freed
  // by done.
  Boolean showChosenContents(const std::function<Boolean(AVaskWindow *&)> &create, bool cursorOnlyIfAllVisible,
                             const std::function<void()> &done);
  // Shows a pop-up menu with the prepared items listed, at the event's
  // mouse position, over the container.
  void showPopUpMenu(const IMenuEvent &event, const std::vector<unsigned long> &items);
  static bool isBookOrShelfFile(const baseObject *object);
  static bool usingLibraryManagement();
  static bool usingInternet();
  void storeRectangle(const IRectangle &rect);

  // Runs an operation on a new thread with a message queue, after the
  // window's operations that arrived before it.
  void startOperation(std::function<void()> operation);
  // One find step from the find cursor (Find next, Find previous).
  void findAgain(bool forward);

private:
  void buildMenuBar();
  void buildColumns();
  void publish(const INotificationId &id);
  IString preparedItemText(unsigned long item) const;

  AVaskContainer *container_ = nullptr;
  std::unique_ptr<IMenuBar> menuBar_;
  std::unique_ptr<IAcceleratorTable> acceleratorTable_;
  ICanvas *clientCanvas_ = nullptr;
  IMultiCellCanvas *cellCanvas_ = nullptr;
  IStaticText *infoText_ = nullptr;
  IStaticText *spacerText_ = nullptr;
  IStaticText *positionText_ = nullptr;
  std::unique_ptr<IContainerColumn> columns_[columnCount];
  unsigned long characterHeight_ = 0;
  unsigned long characterWidth_ = 0;
  baseObject *popUpObject_ = nullptr;
  Boolean popUpObjectSelected_ = false;
  int titleWidth_ = 40;
  std::atomic<int> objectCount_ = 0;
  std::atomic<bool> trackCursor_ = true;
  std::atomic<int> sorted_ = 0;
  // Operations take turns in the order they arrived. The find cursor is
  // read and moved in a turn.
  kvt::receiver::TicketTurns turns_;
  std::mutex threadsMutex_;
  std::vector<std::unique_ptr<IThread>> threads_;
  // One dialog of the window at a time (isDialogShown, DialogSlot).
  std::atomic<bool> dialogShown_ = false;
  std::unique_ptr<ICnrCtl::TextCursor> findCursor_;
  AFindText findText_;
  mutable std::mutex criteriaMutex_;
  AFilterCriteria filterCriteria_;
  AFilterWindow *filterWindow_ = nullptr;
  IPoint lastPointerTarget_;
  Boolean mainView_;
  IString lastSaveAsFile_;
};
