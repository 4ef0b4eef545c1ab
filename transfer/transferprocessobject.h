#pragma once

// transferProcessObject: the transfer engine. It runs one transfer over its
// set of files on two threads of its own: a window thread with the progress
// window and the cancel notice, and a transfer thread that runs the loop
// over the files. It keeps the transfer log and, under library management,
// chooses the repository's softcopy directory.
//
// Per transfer the owner calls reset(), then the derived start(), which
// calls start() here and then begin(). The loop calls the derived
// transferObject() once per file; the derived process announces each file
// to the progress window (announceFile) before it moves the file's data, and
// returns 0 to go on. In FTP mode each file waits until the display has
// shown the one before; in copy mode the loop waits for the display once,
// after the last file, and the display shows the latest file once a frame
// (the first files may land before the windows are up). Cancel and a
// failure of the windows are seen before every file. After the last file
// the loop syncs what it installed, writes the catalogue (under library
// management) and only then shows the completion message; on Cancel, on a
// failed file, a failed sync or catalogue write, or on a failure of the
// windows it closes the windows without it, and shows only the derived
// process's completion note (what it left behind) when there is one. In every case it ends with closeLog(),
// where the derived process tells the owner that the transfer has ended.
//
// Threads are never killed: the display thread is asked to stop, the
// window thread's loop ends when both windows have closed, and reset() (or
// waitForEnd()) joins the threads of the previous transfer.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "transfer/aprogresswindow.h"
#include "transfer/processobject.h"

class ACancelTransferWindow;
class ACatalog;
class ACatalogFileObjectsSet;
class ACatalogGroupObjectsSet;
class AProgressWindow;
class IThread;
class baseObject;

class transferProcessObject : public processObject {
public:
  static constexpr unsigned long windowId = 15000;
  // start(): the user cancelled the choice of a softcopy directory.
  static constexpr int directoryNotChosen = 3;
  // The transfer loop waits for the display as long as the window and
  // display threads work; it gives up when either has ended, or when the
  // one it waits for has shown no sign of life for this long: 10 seconds.
  static constexpr unsigned long defaultReadyWaitLimit = 10000;

  transferProcessObject(ICnrCtl *container, IWindow *owner, bool copyMode);
  ~transferProcessObject() override;

  void reset() override;
  // Prepares a transfer: the log's name, the set of files and, under library
  // management, the destination directories. 0 ready; noFilesToTransfer;
  // directoryNotChosen.
  virtual int start();
  // Creates the events, opens the log and starts both threads; 0 when the
  // threads run.
  virtual int begin();

  virtual void progressWindowThread();
  virtual void transferLoop();

  // The calling thread's "StopGo".
  virtual IString stopGo();
  virtual IString logFileName();
  // Appends "text title" to the log; true while the log is writable. Lines
  // are buffered: a failed write is reported (once) when it comes to light,
  // at the latest at flushLog or closeLog.
  virtual bool writeLogLine(baseObject *object, const IString &text);
  // Writes out the buffered log lines; false (reported once) when the log
  // cannot be written.
  bool flushLog();
  virtual int openLog();
  virtual int closeLog();
  // The progress window of the running transfer; null before it exists and
  // after it has gone (in copy mode the first files may come before it).
  virtual AProgressWindow *progressWindow();
  // Transfers one file: 0 done, non-zero stops the transfer.
  virtual int transferObject(fileObject *file);
  // Called on the transfer thread before the first file, while the windows
  // may still be coming up: work that leaves nothing visible may begin (the
  // copy process starts its copies ahead). Nothing by default.
  virtual void beforeFirstFile() {}
  // After the last file (or a stop), before the completion is shown: what
  // the transfer installed reaches the disk. Non-zero fails the transfer
  // (no completion is shown).
  virtual int syncInstalledFiles() { return 0; }
  // Under library management, once the files are on disk and before the
  // completion: the records of what arrived go to the catalogue and the
  // catalogue file is written. With onDisk unset (the sync failed) the
  // records are dropped, as the catalogue never lists what the disk may
  // lack. catalogNotWritten, after a message naming the file and the
  // reason, when the catalogue cannot be written.
  static constexpr int catalogNotWritten = 4;
  int recordInCatalog(bool onDisk);
  // The end of every transfer, whether it completed or stopped: the log
  // written out, the installed files synced, then the shelves' status and
  // the catalogue. 0, else the sync's failure or the catalogue's.
  int settleInstalled();
  // Announces a file to the display: in FTP mode through the display
  // thread's "source", "target" and "size" and signalData(), in copy mode
  // through the feed the display reads, never waiting. 0, or signalData's.
  int announceFile(const IString &source, const IString &target, double megabytes);
  virtual int signalData();
  virtual int resetReadyEvent();
  virtual int waitReadyEvent();
  // "StopGo" on the display thread; with signal, then the data event.
  virtual void setStopGo(const IString &value, bool signal);
  // 0 carry on, 1 stop asked for, 2 error, else the failed wait's code.
  virtual int checkStop();
  // The calling thread's "StopGo" as checkStop reads it, without a wait.
  int stopState();

  // Waits until the threads of the last transfer have ended; true when they
  // have (or never ran).
  bool waitForEnd(long timeoutMs = -1);
  // The processor time of the last transfer's window and display threads,
  // in seconds (the window's share beside the Qt thread's painting).
  double windowThreadsProcessorSeconds() const;
  // The interval without a sign of life after which the loop's wait for the
  // display gives up (tests shorten it).
  void setReadyWaitLimit(unsigned long milliseconds) { readyWaitLimit_ = milliseconds; }

  // The shelves directory as the copy and FTP processes use it: the first
  // non-empty line of shelvesDirectory, without blanks around it; for a
  // local repository resolved through the mount table (none when the line
  // names no local directory).
  IString shelvesDirectoryLine() const;
  std::optional<std::filesystem::path> shelvesLocalDirectory() const;

  IString softcopyDirectory;  // under library management: the chosen line
  IString shelvesDirectory;   // under library management: the shelves directory text
  // Under library management, between openLog and closeLog: the catalogue
  // records of the files and shelves that arrived; the derived closeLog
  // hands the records to the catalogue, this one deletes the sets.
  ACatalogFileObjectsSet *newFileRecords = nullptr;
  ACatalogGroupObjectsSet *newShelfRecords = nullptr;

protected:
  // The derived closeLog's hand-over of the records that arrived: to the
  // catalogue, or freed when there is none; the sets are left empty.
  void handOverRecords(ACatalog *catalog);

  // Appends one line and CR LF to the open log (the derived process's
  // header); true while the log is writable.
  bool writeLogText(const IString &line);
  bool logIsGood() const { return logStream_.is_open() && logStream_.good(); }
  // "Error initializing log file ..." with the log's path and the reason of
  // the failed open or write on a line of their own.
  void reportLogOpenFailure();

  // The display thread, on which the derived process sets "source",
  // "target" and "size"; the transfer thread, whose "StopGo" the window sets.
  IThread *displayThreadObject() const { return displayThread_.get(); }
  IThread *transferThreadObject() const { return transferThread_.get(); }
  // The open log, for a derived process's header lines.
  std::ofstream &logStream() { return logStream_; }

private:
  // Ends the display thread and closes both windows, on the window thread.
  void closeWindows();
  void endPreviousTransfer();
  void makeThreadObjects();
  void closeEvents();
  void deleteRecordSets();
  // The thread that owes the loop its ready event, watched for signs of
  // life; the window side has ended when either thread has run and ended.
  const IThread &readyOwner() const;
  bool windowSideEnded() const;
  void reportEventFailure(unsigned long errorNumber, unsigned long systemError);
  void reportLogWriteFailure();
  // The line that names the log and why it failed (the kept errno).
  IString logFailureLine() const;
  void reportWindowFailure(unsigned long errorNumber);
  // Under library management: the destination directories; 0 or directoryNotChosen.
  int chooseDirectories();

  std::unique_ptr<IThread> transferThread_;
  std::unique_ptr<IThread> displayThread_;
  std::unique_ptr<IThread> windowThread_;
  void *readyEvent_ = nullptr;
  void *dataEvent_ = nullptr;
  std::atomic<AProgressWindow *> progress_{nullptr};
  std::atomic<ACancelTransferWindow *> cancelWindow_{nullptr};
  const bool copyMode_;
  std::ofstream logStream_;
  bool logWriteReported_ = false;
  int logErrno_ = 0;  // of the log's last failed open or write
  IString logFile_;
  AProgressWindow::FileFeed feed_;
  std::atomic<unsigned long> readyWaitLimit_{defaultReadyWaitLimit};
};
