#pragma once

// ALibraryMainWindow: the librarian's main window. It shows the repository
// definitions of the work directory in a list box ("- New -" first,
// "- No managed repository -" last; entry i names definition i-1), the
// three action texts that start the repository jobs, the install source,
// and the Setup, Cache and Help menus. It owns the definitions; the list
// file is read and changed only through ARepositoryListFile.

#include <atomic>
#include <memory>
#include <vector>

#include "librarian/repositoryjobs.h"
#include "platform/base/iobserver.h"
#include "platform/os/ithread.h"
#include "platform/os/lockfile.h"
#include "platform/ui/icommandhandler.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/imenuhandler.h"
#include "platform/ui/imousehandler.h"
#include "repository/arepositorylistfile.h"

class IComboBox;
class IFlyOverHelpHandler;
class IInfoArea;
class IMenuBar;
class IMouseClickEvent;
class IMultiCellCanvas;
class IPushButton;
class IRadioButton;
class ISetCanvas;
class IStaticText;

class ALibraryMainWindow : public IFrameWindow,
                           public ICommandHandler,
                           public IMouseHandler,
                           public IMenuHandler,
                           public IObserver,
                           public kvt::librarian::SetupJobOwner {
public:
  // Control and command ids are the window id plus these.
  enum Offset : unsigned long {
    flyOverId = 1,
    createTextId = 2,
    createNoteId = 3,
    maintainTextId = 4,
    maintainNoteId = 5,
    installTextId = 6,
    installNoteId = 7,
    closeCanvasId = 8,
    closeButtonId = 9,
    popUpMenuId = 10,
    setupMenuId = 11,
    deleteItemId = 12,
    setupItemId = 13,
    listBoxId = 15,
    activeLabelId = 16,
    sourceItemId = 17,
    helpMenuId = 18,
    generalHelpItemId = 19,
    windowHelpItemId = 20,
    helpSeparatorId = 21,
    aboutItemId = 22,
    problemItemId = 23,
    workFilesItemId = 24,
    cacheMenuId = 25,
    eraseItemId = 26,
    updateAutoItemId = 27,
    jclNamesItemId = 28,
    updateManualItemId = 29,
    cdRadioId = 30,
    internetRadioId = 31,
  };
  // Command events that the jobs post to the window.
  enum : unsigned long { functionCompleteEvent = 1027, setupCompleteEvent = 1028, setupCancelEvent = 1029 };

  static const INotificationId readyId;
  static const INotificationId functionCompleteId;
  static const INotificationId setupRepositoryCompleteId;
  static const INotificationId setupRepositoryCancelId;

  static constexpr const char *newEntryText = "- New -  (Use Setup to define a repository)";
  static constexpr const char *noRepositoryEntryText = "- No managed repository -";

  ALibraryMainWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect,
                     const IFrameWindow::Style &style, const char *title);
  ~ALibraryMainWindow() override;

  static IRectangle defaultFramingSpec();
  static IString defaultTitle();

  virtual ALibraryMainWindow &initializePart();
  // Fills list box and definitions from the list file: 0, or the read's
  // code that ends the librarian (1 a set-up elsewhere holds the file;
  // 2, 3, 4, ... the user cancelled after a read error).
  virtual int fillRepositoryList();
  virtual void enableMenuAsSelected();
  virtual void adjustControlSize(IStaticText *text);
  virtual void adjustWindowSize();
  virtual int isNewEntrySelected();
  virtual int isNoRepositoryEntrySelected();
  // The definition that list-box entry index names; null for the first
  // and the last entry.
  ARepository *repositoryAtEntry(unsigned long index) const;
  // The list-box entry of the definition with this index; 0 when none has it.
  unsigned long entryOfIndex(int index) const;
  // The definition of the selected entry (null when it names none).
  ARepository *selectedRepository() const;
  ARepositoryListFile::List &repositoryList() { return list_; }
  ARepository *currentRepository() const { return current_; }
  ARepositoryListFile &listFile() { return *listFile_; }

  // The jobs: 0 the job's thread started (the window hides), 1 refused.
  virtual int createRepository(ARepository *repository);
  virtual int installRepository(ARepository *repository);
  virtual int maintainRepository(ARepository *repository);
  virtual void setupRepositoryAccess();
  // Called by the set-up job on its thread before it posts 1028; read
  // after the job's thread has ended.
  void adoptCatalogEraser(std::unique_ptr<ASetupCatalogEraser> eraser) override;
  virtual void deleteRepository();
  // 1 every file of the cache erased; 0 cancelled, refused or an error
  // (twdLastError).
  virtual int clearCache();
  // "<catalogue name without .CAT>.lok".
  static IString catalogLockName(const IString &catalogFilename);
  // Takes the catalogue lock lock into held: true when taken. A lock file
  // that nobody holds (left by a job that crashed) is taken over; a refusal
  // is kept for lockRefusalMessage.
  static bool takeCatalogLock(const IString &lock, kvt::os::LockFile &held);
  bool isJobRunning() const { return jobRunning_; }
  // A menu command is being carried out (its boxes may be open).
  bool isCommandRunning() const { return commandDepth_ > 0; }

  virtual void showAbout();
  virtual void showGeneralHelp();
  virtual void showWindowHelp();
  virtual void showProblemReport();
  virtual void checkForUpdatesAutomatic();
  virtual void checkForUpdatesManual();
  virtual void setupSourceFiles();
  virtual void setupWorkFiles();
  virtual void setupJCLNames() {}
  virtual void pushButtonCancel();
  virtual void radioButtonCDORLOCAL();
  virtual void radioButtonInternet();

  // The items of the list box's pop-up menu for the selection (none for
  // "- No managed repository -").
  std::vector<unsigned long> popUpMenuItems();
  IComboBox *listBox() const { return listBox_; }
  IMenuBar *menuBar() const { return menuBar_.get(); }

protected:
  virtual ALibraryMainWindow &makeConnections();
  virtual bool showListPopupMenu(IMenuEvent &event);
  bool makePopUpMenu(IMenuEvent &event) override;
  bool command(ICommandEvent &event) override;
  bool systemCommand(ICommandEvent &event) override;
  bool mouseClicked(IMouseClickEvent &event) override;
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  // Tells the user that the catalogue lock was refused, and why.
  void tellCatalogLockRefused();
  int startGuardedJob(kvt::librarian::JobKind kind, ARepository *repository);
  void startJob(kvt::librarian::JobKind kind, ARepository *repository);
  void joinJob();
  // Asks a running job to stop, then waits for its end.
  void stopJob();
  void releaseCatalogLock();
  void functionComplete();
  void setupRepositoryCancel();
  void setupRepositoryComplete();
  // Takes the file's definitions after a change, keeping the loaded
  // catalogues, and refills the list box selecting the definition of
  // index selectIndex (0: "- New -").
  void adoptList(ARepositoryListFile::List &fresh, int selectIndex);
  void refillListBox(int selectIndex);
  void selectSourceRadio();
  void clearList();
  void setActionGroup(int group, bool enable);

  std::unique_ptr<IMenuBar> menuBar_;
  IInfoArea *flyOver_;
  IMultiCellCanvas *canvas_;
  IStaticText *activeLabel_;
  IStaticText *createText_;
  IStaticText *createNote_;
  IStaticText *maintainText_;
  IStaticText *maintainNote_;
  IStaticText *installText_;
  IRadioButton *cdRadio_;
  IRadioButton *internetRadio_;
  IStaticText *installNote_;
  ISetCanvas *closeCanvas_;
  IPushButton *closeButton_;
  IFlyOverHelpHandler *flyOverHelp_;
  IComboBox *listBox_;

  ARepository *current_ = nullptr;
  // The set-up: the definition, a copy of it as it was (restored when its
  // change cannot be written), whether it is new (then owned here).
  ARepository *underSetup_ = nullptr;
  std::unique_ptr<ARepository> newDefinition_;
  std::unique_ptr<ARepository> beforeSetup_;
  bool setupIsNew_ = false;
  // The erase of the catalogue that the set-up made invalid, its lock
  // held; carried out only once the changed definition is written.
  std::unique_ptr<ASetupCatalogEraser> setupEraser_;
  IString oldCatalogName_;
  IString oldCacheDirectory_;
  IThread job_;
  std::atomic<bool> jobRunning_{false};
  std::atomic<int> commandDepth_{0};
  kvt::os::LockFile catalogLock_;
  IString catalogLockHeld_;
  ARepositoryListFile::List list_;
  std::unique_ptr<ARepositoryListFile> listFile_;
};
