#pragma once

// copyObject: the copy process. It copies the Process List's files from the
// profile's source (a medium, a LAN directory, or an internet site through
// the internet fetcher) into local directories: those confirmed per file
// type in the copy destination window, or under library management the
// repository's shelves and softcopy directories, whose catalogue then takes
// in the new files and shelves.
//
// The owner hears 1036 when start() begins and 1037 when the copy is over
// (at the end of closeLog, or in start when no transfer began).
//
// Every file lands through a new file in its target directory that gets
// the target name only when the whole source arrived. Files of the medium
// are copied a few files ahead on threads of their own (unnamed, so
// invisible); each lands in order on the transfer thread, and none lands
// once the transfer has stopped. Names from the
// medium or the descriptor never leave their directories. A read-only
// target is kept and counts as present; any other failure stops the
// transfer with a message naming the source and the target, files copied
// before it staying whole and logged.

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/os/directoryclaim.h"
#include "platform/os/fileprimitives.h"
#include "repository/localremoval.h"
#include "transfer/transferprocessobject.h"

namespace kvt::os {
class CopyAhead;
class TransferCopy;
}
namespace kvt::transfer {
class MediumFiles;
}

class copyObject : public transferProcessObject {
public:
  static constexpr unsigned long copyStartedEvent = 1036;
  static constexpr unsigned long copyCompleteEvent = 1037;

  copyObject(ICnrCtl *container, IWindow *owner);
  ~copyObject() override;

  void reset() override;
  int start() override;
  int openLog() override;
  int closeLog() override;
  // 0 copied (or passed over), 1 internal error, 3 stop the transfer.
  int transferObject(fileObject *file) override;
  // The first files' copies ahead begin while the windows come up.
  void beforeFirstFile() override;
  // One syncfs per file system the transfer installed files on.
  int syncInstalledFiles() override;

  // The reason shown for a failed copy's system code; systemError (an
  // errno) gives the words for a failure without a code of its own.
  static IString copyFailureReason(unsigned long code, int systemError = 0);

private:
  // Where a file goes and where it comes from on the medium.
  struct Route {
    std::optional<std::filesystem::path> target;
    IString targetText;
    std::optional<std::filesystem::path> source;
    IString sourceText;
    IString sourceReason;
    bool worked = false;  // worked out by a copying thread
    // The copying thread kept target and source, which it made and frees;
    // the texts name them.
    bool pathsWithCopy = false;
  };
  // Both may run on a copying thread: they read the file, the profile and
  // the directories, which stay as they are while the files are copied.
  void routeTarget(const fileObject *file, Route &route) const;
  Route mediumRoute(const fileObject *file, kvt::transfer::MediumFiles &medium) const;
  // The route of a medium file, and its copy when one was made ahead
  // (worked out on a copying thread then), else worked out now; the
  // copies of the next files are queued.
  Route takeMediumRoute(fileObject *file, std::optional<kvt::os::TransferCopy> &copy);
  // Makes a route's target and source paths again from their texts.
  static void restorePaths(Route &route);
  // Queues the copies of the files after nextIndex_ that are not queued yet,
  // when half of those ahead have been taken.
  void queueCopiesAhead();
  void dropCopiesAhead();
  // The file systems of the directories files were installed in.
  kvt::os::prim::FileSystemSyncs installed_;
  // The softcopy and shelves directories, while this install writes them
  // alone (empty at its start, under the catalogue lock).
  std::array<kvt::os::prim::DirectoryClaim, 2> claims_;

  // The directories that receive the files: under library management the
  // shelves and the softcopy directory, else each file type's copy path.
  std::vector<IString> destinationDirectories() const;
  std::optional<std::filesystem::path> targetDirectory(const fileObject *file) const;
  int fetchShelf(fileObject *file);
  int fetchFile(fileObject *file);
  int askAbortRetryIgnore(const IString &text);
  void showCopyFailure(const IString &source, const IString &target, const IString &reason);
  void addCatalogueRecords(fileObject *file, const IString &target, const std::filesystem::path &source);

  std::unique_ptr<kvt::os::CopyAhead> copiesAhead_;
  // The routes of the copies queued, filled in by the copying threads.
  // Their sizes (megabytes) are kept beside them: a file's size is parsed
  // from its text each time it is asked for.
  struct Planned {
    std::shared_ptr<Route> route;
    double megabytes = 0;
  };
  std::unordered_map<const fileObject *, Planned> routesAhead_;
  // Under library management the directories of books and of shelves,
  // worked out on the transfer thread before the first copy ahead is
  // queued, and only read while copies are made.
  struct Destinations {
    std::optional<std::filesystem::path> books;
    std::optional<std::filesystem::path> shelves;
  };
  std::optional<Destinations> destinations_;
  // The repository's lines as this machine resolves them, for the records'
  // names; worked out at the first record of a transfer.
  std::optional<kvt::catalog::LineNames> lineNames_;
  std::size_t nextIndex_ = 0;   // where the file after the current one is expected in files()
  std::size_t routedUpTo_ = 0;  // files() below it have been routed
};
