#pragma once

// ADescriptor: finds, reads and creates the descriptor file "kvtvask.des" of
// a medium (a CD, a local or LAN directory) and reads it into the softcopy
// object model.
//
// Mode 0 (no window): the main library constructs the object, calls
// processDF with the package, and then reads the public counts and tables,
// which point to the objects the reader made. Mode 1 is the descriptor
// program's window: the object builds and owns its frame, and OK runs the
// creation from its fields on creationThread.
//
// The object owns every object its reading made, whether a table holds it
// or not (a shelf may list a file whose number another element took over).
// They stay valid until the next reading starts or the object is deleted,
// and are deleted then, all at once; callers never delete them.
//
// Result codes of the reader: 0 done; read(): 1 drive not ready, 2 cannot
// open, 3 read failed, 4 empty file, 5 nothing read, 6 empty path;
// parsing: 1 a key not allowed where it stands, 2 an empty token or a new
// descriptor wanted, 3 cancelled, 6 a file number above 2998.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "descriptor/afileentry.h"
#include "descriptor/apathobject.h"
#include "descriptor/descriptorservices.h"
#include "platform/base/irectangle.h"
#include "platform/base/istring.h"
#include "platform/os/ithread.h"
#include "platform/os/mounttable.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/ipointerhandle.h"

class ALeafmarkBook;
class ALeafmarkShelf;
class IWindow;
class ADescriptorFrame;
class UserMessageWin;
namespace kvt {
class InternetSession;
class InternetUrl;
class InternetFile;
}  // namespace kvt
class baseObject;
class fileObject;
class groupObject;
class pkgObject;
class prodObject;

// Icon 1 of the running program: the descriptor window's icon.
extern IPointerHandle myAppIcon;

class ADescriptor {
public:
  using Style = IFrameWindow::Style;

  // The most files a medium may have, the same for reading, listing and
  // creating a descriptor; maxFilesText says so to the user.
  static constexpr int maxFiles = 2999;
  static std::string maxFilesText(const std::string &count);
  // Table sizes: products at 1..998, files and shelves at 0..maxFiles.
  static constexpr int productTableSize = 999;
  static constexpr int fileTableSize = maxFiles + 1;
  static constexpr int maxShelves = 2000;

  static constexpr const char *pushButton1ButtonClickEvent = "ADescriptor::pushButton1ButtonClickEvent";

  ADescriptor(int mode, IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &rect,
              const Style &style, const char *title);
  virtual ~ADescriptor();
  ADescriptor(const ADescriptor &) = delete;
  ADescriptor &operator=(const ADescriptor &) = delete;

  // 600 x 450 centred on the desktop.
  static IRectangle defaultFramingSpec();
  static Style defaultStyle();
  static const char *defaultTitle() { return "TWD - Descriptor Tool"; }

  // Finds the descriptor of the profile's source (the CD directory, its
  // VASK/VASKW sub-directory) or creates one in the temporary directory,
  // reads it into package and the public data. 0 when read; else the code
  // of the last failure, after the user saw its message.
  int processDF(pkgObject *package);

  // ---- Public results ------------------------------------------------------
  int PrdCnt = 0;
  int GrpCnt = 0;
  int ElmCnt = 0;
  prodObject *prdTable[productTableSize] = {};
  groupObject *grpTable[fileTableSize] = {};
  fileObject *elmTable[fileTableSize] = {};
  int desFileCreated = 0;

  // The softcopy files found by the last creation's searches; null before.
  const std::vector<std::unique_ptr<APathObject>> *pathStringSet() const { return pathSet_.get(); }

  // ---- Creation ----------------------------------------------------------
  // Writes descriptorDir/kvtvask.des for the softcopy under softcopyPaths
  // (mode 0: one directory; mode 1: one per line). 1 when written.
  virtual int CreateDescFile(IString descriptorDir, IString softcopyPaths);
  // Appends the ELEMENT blocks of a shelf, its index and its books: 1 done,
  // 0 the user chose Stop.
  virtual int ProcessInput(ALeafmarkShelf *shelf, APathObject *shelfObject);
  virtual void ProcessIndex(ALeafmarkShelf *shelf, APathObject *indexObject, IString path, int found);
  virtual void ProcessBook(ALeafmarkBook *book, APathObject *bookObject, IString path, int found);
  virtual int setPreviousCDFileNames(IString directory);
  virtual int isOnPreviousCD(IString name);
  // Adds the number of files matching a name pattern ("dir/*.BKS") to the
  // shelf count.
  virtual void shelvesCount(IString pattern);
  virtual IString sizeText(double bytes);

  // ---- The window of mode 1 -----------------------------------------------------
  // Control ids, counted from the window's id.
  enum ControlOffset : unsigned long {
    pathsLabelId = 1, buttonCanvasId = 2, okId = 3, cancelId = 4, pathsFieldId = 5, pathsBrowseId = 6,
    titleFieldId = 7, packageLabelId = 8, titleLabelId = 9, numberLabelId = 10, dateLabelId = 11,
    numberFieldId = 12, dateFieldId = 13, descriptorLabelId = 14, descriptorFieldId = 15, helpId = 16,
    descriptorBrowseId = 17, subDirectoriesId = 18, previousFieldId = 19, previousLabelId = 20,
    previousBrowseId = 21,
  };
  // The frame of mode 1 (owned by the object); null in mode 0.
  IFrameWindow *frame() const;
  virtual ADescriptor &initializePart();
  virtual int makeConnections();
  virtual void createControls(unsigned long id);
  // The wait pointer over the frame while on is non-zero.
  virtual void setBusy(int on);
  virtual void closeWindow();
  // The body of creationThread: the creation from the window's fields.
  virtual void startProcessing();
  // Handlers of the frame: true when the event was handled.
  bool command(unsigned long commandId);
  bool systemCommand(unsigned long commandId);
  bool key(char character);
  // creationThread runs.
  bool isCreating() const { return creationThread_.isStarted(); }

  // ---- Searches ------------------------------------------------------------
  // Adds the softcopy files under directory (a local path, or a network
  // name "\\server\share\dir" of a connected network disk) to the path set:
  // 1 listed, 0 not.
  virtual int DirectoriesOnDrive(IString directory);
  // Lists the connected network disks; path is only traced.
  virtual void NetworkDrives(IString path);
  virtual void showSearchMessage();
  // messageThread showing the search message beside a search of mode 1,
  // and its end, which takes the message away.
  void startSearchMessage();
  void stopSearchMessage();
  const std::vector<AFileEntry> &networkDrives() const { return networkDrives_; }

  // ---- Reading -------------------------------------------------------------
  virtual void initializeRead();
  virtual void setDescriptorPath(IString path) { descriptorPath_ = path; }
  virtual IString descriptorPath() const { return descriptorPath_; }
  virtual void setElementType(IString type) { elementType_ = type; }
  virtual IString elementType() const { return elementType_; }
  virtual int read();
  virtual int parseBuffer();
  virtual int parsePackage();
  virtual int parseElement();
  virtual int parseProduct();
  virtual int parseLine(IString token);
  // The next token of the text read, or "EOF".
  virtual IString getLine();

  // ---- Internet sources ------------------------------------------------------
  // A ready descriptor from a site's master descriptor, chosen by category,
  // downloaded into the temporary directory as kvtvask.des: 1 when there.
  // hostAndDirectory is the text after "http://"; address the whole
  // "ftp://" address.
  virtual int getDescriptorUsingHttp(IString hostAndDirectory);
  virtual int getDescriptorUsingFtp(IString address);
  // Lists the site (a URL, or an FTP site's address after "://") depth
  // first: books and indexes are recorded, shelves downloaded into the
  // temporary directory and recorded. An HTTP site is listed by the links
  // of its directory pages. Returns searchFlag.
  virtual int DirectoriesOnInternetSite(IString hostPart);
  // Keeps its place; an HTTP page has no directory entries to list.
  virtual int DirectoriesOnHttp(IString hostPart);
  // Appends the ASCII form of an EBCDIC chunk to out, one byte per byte.
  virtual void EBCDICtoASCII(std::string_view chunk, std::string &out);
  // Downloads the shelf file of object (at its medium path on the site of
  // the profile's last internet address) into the temporary directory: 1
  // when written, 0 with the address and the reason in getErrorMessage().
  // A text with a NUL byte or without a "BKSHELF=" line is refused as
  // corrupt.
  int getShelfFromInternetSite(fileObject *object);
  // A shelf of this name was downloaded by this object (this run) into the
  // temporary directory; it is removed with the object.
  bool shelfFetchedInThisRun(const IString &fileName) const;
  // Traces the server's reply to a failed call (number 12003 only): 1 when
  // traced or nothing to trace, 0 when the reply cannot be had.
  int ErrorOut(double number, const char *callName);
  virtual void setErrorMessage(IString text) { errorMessage_ = text; }
  IString getErrorMessage() const { return errorMessage_; }
  IString errorMessage() const { return errorMessage_; }
  bool wasDescriptorFoundOnInternetSite() const { return descriptorFoundOnSite_ != 0; }

  virtual void readDesProfile();

  // ---- State that callers and the windows read ------------------------------
  int mode() const { return mode_; }
  IString stepText() const { return stepText_; }
  void setStepText(const IString &text) { stepText_ = text; }
  IString packageName() const { return packageName_; }
  IString packageNumber() const { return packageNumber_; }
  IString packageDate() const { return packageDate_; }
  int searchFlag() const { return searchFlag_; }
  int shelfCount() const { return shelfCount_; }
  void setSearchSubDirectories(int on) { searchSubDirectories_ = on; }
  int lineCount() const { return lineCount_; }
  IString keyWord() const { return keyWord_; }
  IString keyValue() const { return keyValue_; }
  int doNotShowAgain() const { return doNotShowAgain_; }
  // The session of the descriptor's site, made at its first use; the books
  // of an install run are fetched through it too, so the run logs on once.
  kvt::InternetSession &openInternetSession();

private:
  void traceInternet(const IString &line);
  void setInternetError(unsigned long number);
  // relative: the directory below the site's path, with a final "/".
  int listSiteDirectory(kvt::InternetUrl directory, const IString &relative, int depth);
  int listHttpDirectory(const kvt::InternetUrl &directory, const IString &relative, int depth);
  // A book's length on a web site, from HEAD or else GET; none, with
  // "<address>: <reason>" added to notListed, when the server gives neither.
  std::optional<double> siteBookLength(const kvt::InternetUrl &url, std::vector<IString> &notListed);
  // opened: the shelf's transfer when the caller opened it already.
  void takeSiteShelf(const kvt::InternetUrl &directory, const IString &relative, const IString &name,
                     const IString &type, double size, kvt::InternetFile *opened = nullptr);
  enum class ShelfText { Ascii, MayBeEbcdic };
  // Reads a shelf whole, checks it and writes it to target with CR LF line
  // ends: 1 when written, 0 with the reason in errorMessage_.
  int saveSiteShelf(kvt::InternetFile &shelf, const std::filesystem::path &target, const IString &shownUrl,
                    ShelfText text);
  int chooseCategory(const IString &masterText, IString &chosen);
  int readAgainAfterCreation(const kvt::descriptor::ProfileSettings &settings);
  void showParseError();
  // A value refused as unsafe: its message in place of the parse error's; 1.
  int refuse(const IString &value, const char *why);
  IString refusal_;
  void clearTables();
  void closeReadProgress();
  void closeCreateProgress();
  // Empties the counts and tables and deletes the objects of the reading.
  void endReading();
  template <typename T> T *track(std::unique_ptr<T> object);
  int bookFileNotFound(const IString &text);
  int searchPathLines(const IString &paths);
  int processShelves();
  int writeDescriptorFile();
  APathObject *findFound(const IString &expectedName) const;
  IString foundFullPath(const APathObject *found, const IString &expectedName) const;
  IString elementMediumPath(const IString &fullPath) const;
  IString changeStatus(const IString &upperName) const;
  // Adds the ELEMENT block of one file of a shelf (its index or a book) under
  // the next file number.
  void addFileElement(const IString &type, const IString &number, const IString &title,
                      const IString &timestamp, const IString &upperName, const IString &fullPath,
                      double size);
  std::optional<std::filesystem::path> localDirectory(const IString &directory);
  static bool firstVisit(std::unordered_set<std::string> &visited, const std::filesystem::path &directory);
  std::optional<std::filesystem::path> mediumFileOf(const IString &directName);
  int elementKey();
  int checkDirectName(const IString &path);
  bool existsOnMedium(const std::filesystem::path &file);

  int mode_;
  IWindow *owner_;

  // Creation and search.
  int searchFlag_ = 1;
  int doNotShowAgain_ = 0;
  IString stepText_;
  ALeafmarkShelf *currentShelfFile_ = nullptr;
  int lastFileNum_ = 0;
  double totalSize_ = 0;
  int shelvesWritten_ = 0;
  int shelfFileNums_[maxShelves] = {};
  int filesWritten_ = 0;
  double bookSizeSum_ = 0;
  double indexSize_ = 0;
  std::unordered_map<std::string, AFileEntry> writtenBooks_;
  // The paths (missingKey) of the books a shelf names that the source
  // lacks, written as elements of a transfer's descriptor; the reading marks
  // their files missing instead of asking about them.
  std::unordered_set<std::string> missingOnSource_;
  static std::string missingKey(IString directName);
  std::vector<AFileEntry> networkDrives_;
  std::unordered_set<std::string> previousCDNames_;
  std::vector<IString> descriptorLines_;
  std::unique_ptr<kvt::descriptor::ProgressReporter> createProgress_;
  int progressCount_ = 0;
  int shelfCount_ = 0;
  int progressShown_ = 0;
  IString searchPath_;
  IString descriptorDir_;
  IString softcopyPaths_;
  IString packageName_;
  IString packageNumber_;
  IString packageDate_;
  std::unique_ptr<std::vector<std::unique_ptr<APathObject>>> pathSet_;
  std::unordered_map<std::string, APathObject *> foundByName_;
  std::unordered_set<std::string> visitedDirectories_;
  std::unordered_set<std::string> previousVisited_;
  // The medium directories searched: element paths are named below them.
  std::vector<std::filesystem::path> mediumRoots_;
  // The mount table, read once per creation by the first element that needs it.
  mutable std::optional<std::vector<kvt::os::MountEntry>> mounts_;
  int searchSubDirectories_ = 1;
  // What the window's fields held when the creation began (mode 1).
  struct WindowFields {
    IString title;
    IString orderNumber;
    IString date;
    IString previousCD;
    int searchSubDirectories = 1;
  };
  WindowFields readWindowFields() const;
  void createFrame(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style,
                   const char *title);
  void destroyFrame();
  // The window that the creation's messages are shown over.
  IWindow *messageOwner() const;
  WindowFields fields_;
  std::vector<IWindow *> inputControls() const;
  void browse(unsigned long commandId);
  void freeSearchResults();
  ADescriptorFrame *frame_ = nullptr;
  struct Controls;
  Controls *controls_ = nullptr;
  IThread creationThread_;
  IThread messageThread_;
  int descriptorFoundOnSite_ = 0;
  IString errorMessage_;
  // Opened by the creation from a site, or by the first shelf download.
  std::unique_ptr<kvt::InternetSession> internetSession_;
  std::mutex internetSessionMutex_;
  std::string listBuffer_;
  // Upper-cased names of the shelves a site listing downloaded, and the
  // directories it listed.
  std::unordered_set<std::string> siteShelfNames_;
  // Sites ("scheme://host:port") that refused the HEAD method (405, 501):
  // their books' lengths are asked with GET at once.
  std::unordered_set<std::string> headRefusingSites_;
  std::unordered_set<std::string> siteDirectories_;
  // Shelves downloaded into the temporary directory by this object.
  std::set<std::string> runShelves_;
  mutable std::mutex runShelvesMutex_;

  // Reading.
  IString descriptorPath_;
  int lineCount_ = 0;
  std::string readBuffer_;
  std::size_t readPosition_ = 0;
  IString keyWord_;
  IString keyValue_;
  IString elementType_;
  int productIndex_ = 0;
  int currentFileNum_ = 0;
  int pkgFileCount_ = 0;
  int pkgProductCount_ = 0;
  pkgObject *readPackage_ = nullptr;
  int skipMissingFiles_ = 0;
  int readingInternet_ = 0;
  std::filesystem::path readRoot_;
  std::unordered_map<std::string, std::unordered_set<std::string>> mediumIndex_;
  std::unique_ptr<kvt::descriptor::ProgressReporter> readProgress_;
  prodObject *currentProduct_ = nullptr;
  groupObject *currentShelf_ = nullptr;
  fileObject *currentFile_ = nullptr;
  // Every object the current reading made, in the order made. The objects
  // point at each other (a shelf's files, a file's shelf, a product's
  // shelves), so none is deleted before the reading ends.
  std::vector<std::unique_ptr<baseObject>> readingObjects_;
};
