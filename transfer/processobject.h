#pragma once

// processObject: the base of a transfer process, one copy or FTP job over
// the items of the Process List. It turns the products, shelves and files
// of the Process List's container into one set of files (each file once,
// with their count and total size), tells whether new items are present,
// holds the process options (all files or only new ones, the log
// directory) and shows the end-of-transfer message.
//
// The owner calls reset() before every start. The set of files holds
// pointers into the package's objects; it is valid until the next reset or
// until the package is replaced.
//
// Outside library management the log directory is remembered in the
// profile (AProfileObject::logDirectory); its default is the temporary
// directory when the program runs installed, else the work directory.

#include <filesystem>
#include <memory>
#include <unordered_set>
#include <vector>

#include "foundation/avaskdirectory.h"
#include "platform/base/istandardnotifier.h"
#include "platform/base/istring.h"

class ICnrCtl;
class IWindow;
class fileObject;
class groupObject;
namespace kvt::transfer {
class MediumFiles;
}

// What a process needs of its owner window beyond IWindow; the Process
// List implements it. A process calls it after it emptied the container.
class AProcessListOwner {
public:
  virtual ~AProcessListOwner();
  // Renumbers the objects left in the container and, with show set, shows
  // their count.
  virtual void renumberObjects(int show) = 0;
};

class processObject : public IStandardNotifier {
public:
  // The status of a file kept as a read-only copy, and of its shelf.
  static constexpr const char *readOnlyCopyKeptStatus = "Read-only copy kept";
  // createSetOfFiles() found nothing to transfer.
  static constexpr int noFilesToTransfer = 102;

  processObject(ICnrCtl *container, IWindow *owner);
  ~processObject() override;
  processObject(const processObject &) = delete;
  processObject &operator=(const processObject &) = delete;

  // Adds the file unless the set holds it already; always 0.
  virtual int addFile(fileObject *file);
  // True at the first product or shelf of the container marked new ("*").
  virtual bool checkForNew(ICnrCtl *container);
  // Fills the set from the container: 0, noFilesToTransfer, or the first
  // non-zero result of addFile.
  virtual int createSetOfFiles();
  // The log directory remembered from the last transfer.
  virtual IString defaultLogDirectory();
  virtual void reset();
  virtual int copyAll();
  virtual int copyChanged();
  virtual void setCopyAll(int option);
  virtual void setCopyChanged(int option);
  virtual void setLogDirectory(const IString &directory);
  virtual double totalSize();
  virtual int numberOfFiles();
  virtual void setTotalSize(double megabytes);
  virtual void incrementNumberOfFiles();
  // The end-of-transfer message; true when the Process List was emptied.
  virtual bool showCompletion(int flag);

  // Writes a fresh copy of a shelf file for a repository: data-set name
  // lines dropped, an edited title put in and, with addDataSetNames, the
  // data-set name lines of the shelf, its index and its books added under
  // the qualifiers (quoted or not; an empty prefix means the shelf
  // qualifier). The path of the copy, or an empty text after the failure
  // was shown (the caller then takes the shelf from its source).
  virtual IString updateBookshelf2(fileObject *shelf, int addDataSetNames, IString shelfDataSetName, IString prefix);
  // The files of the profile's source directory, each directory listed once
  // until the root changes or is set again.
  kvt::transfer::MediumFiles &mediumFiles();

  // The files in the order they were added.
  const std::vector<fileObject *> &files() const { return fileSet_; }
  AVaskDirectory logDirectoryValue() const { return logDirectory; }

protected:
  // Renumbers the owner's objects after the container was emptied.
  virtual void recountAfterEmptying();
  // A file the user chose to pass over (Ignore): the end message names it
  // and the Process List keeps the items that hold it.
  void noteNotTransferred(fileObject *file);
  bool wasNotTransferred(const fileObject *file) const { return notTransferredSet_.count(file) != 0; }
  // The end message's account of the files passed over; empty when none was.
  IString notTransferredText() const;
  // A target that another user owns and this user may not write, kept as
  // it was instead of the new copy (the read-only copy rule): the end
  // message names it with its owner, and under library management its
  // status, and that of its shelf, say so (readOnlyCopyKeptStatus).
  void noteReadOnlyCopyKept(fileObject *file, const IString &target, const IString &owner);
  // The end message's account of the read-only copies kept; empty when none was.
  IString keptCopiesText() const;
  // What else the end message says (FTP: names left on the host); empty
  // when nothing.
  virtual IString completionNote() const { return IString(); }
  // Removes from the Process List every item whose files all went.
  void removeTransferredItems();
  // A file installed under library management: marked Installed at the end
  // of the run (markInstalled), once what the run installed is on disk. A
  // read-only copy kept in its place is not.
  void noteFileInstalled(fileObject *file);
  // A shelf whose own file was installed under library management. It is
  // marked Installed at the end of the run (markInstalled) only when every
  // book of it is installed: a shelf with a book passed over is not.
  void noteShelfInstalled(groupObject *shelf);
  void markInstalled();

  AVaskDirectory logDirectory;
  ICnrCtl *container;
  IWindow *owner;
  int allFilesOption = 0;
  int changedFilesOption = 0;
  std::unique_ptr<kvt::transfer::MediumFiles> mediumFiles_;
  // Shelf rewrites made in the temporary directory; removed with the object.
  std::vector<std::filesystem::path> temporaryShelves_;

private:
  std::vector<fileObject *> fileSet_;
  std::unordered_set<fileObject *> inSet_;
  std::vector<const fileObject *> notTransferred_;  // in the order they were passed over
  std::unordered_set<const fileObject *> notTransferredSet_;
  std::vector<fileObject *> installedFiles_;
  std::unordered_set<fileObject *> keptFiles_;  // a read-only copy kept in their place
  std::vector<groupObject *> installedShelves_;
  struct KeptCopy {
    IString target, owner;
  };
  std::vector<KeptCopy> keptCopies_;  // in the order they were kept
  double sizeTotal_ = 0.0;
  int fileCount_ = 0;
};

// The log directory kept in the profile, or its default when none was kept.
AVaskDirectory rememberedLogDirectory();
