#pragma once
// ShelfTransfer: the shelves' fetch from and send to one repository, over
// the repository's shelf cache (its cache directory). It shows nothing:
// each call ends with a report that the window turns into its messages.
//
// A send is queued on the window's thread (queue gives its turn, in the
// order of the calls) and runs on a thread of its own: send waits for its
// turn, so sends go to the host one at a time in the order they were
// started, each from the cache as it is at its turn (both replace the same
// file on the host). Each shelf goes from a snapshot of its cached file,
// taken under cacheMutex, which rewrites of cached files also take. The
// turn passes to the next send before send returns, so the next one need
// not wait for the user to read this one's messages.
//
// A host session's logon window (when the repository keeps no password)
// is owned by the logon owner given at construction.

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/istring.h"
#include "platform/os/textfile.h"

class ACatalogBaseObject;
class ACatalogGroupObject;
class ARepository;
class IWindow;

namespace kvt::maintenance {

class ShelfTransfer {
public:
  // A shelf's cached file and its name in the repository.
  struct Shelf {
    IString cachePath;
    IString repositoryName;
  };
  struct FetchReport {
    bool fetched = false;
    // What failed, with the file: "Download of X failed.", ...
    std::string failure;
  };
  struct SendReport {
    // The repository names of the shelves that did not arrive, in order.
    std::vector<IString> unsent;
    // Beside each unsent name, why, in words: the command the host refused
    // and its reply ("STOR ...\n550 ..."), the system's reason for a copy
    // to a LOCAL repository, or what kept the cached copy from being sent;
    // empty when nothing said why (a cancelled logon).
    std::vector<std::string> reasons;
    // Other failures, each with the file and the reason, in order (what a
    // send left on the host).
    std::vector<std::string> failures;
  };

  // The message of a send whose shelves did not all arrive: a sentence for
  // each unsent shelf that names its file in the repository and the
  // reason (a host's reply indented below it).
  static std::string unsentText(const SendReport &report);

  // Far above any real shelf file (as the shelf reader's bounds).
  static constexpr kvt::os::TextLimits shelfFileLimits{1u << 20, 64u << 20};

  ShelfTransfer(ARepository &repository, IWindow *logonOwner);
  ShelfTransfer(const ShelfTransfer &) = delete;
  ShelfTransfer &operator=(const ShelfTransfer &) = delete;

  // The cache path of a shelf: the cache directory and its fileNameType.
  // Empty, with failure set, when that is no plain file name.
  IString cachePath(const ACatalogBaseObject &shelf, std::string *failure = nullptr) const;

  // Copies one shelf file from the repository into the cache.
  FetchReport fetch(const ACatalogGroupObject &shelf);

  // The shelves a send takes (those whose names make cache paths), with
  // the failures of those left out.
  std::vector<Shelf> sendList(const std::vector<ACatalogGroupObject *> &shelves,
                              std::vector<std::string> *failures = nullptr) const;
  // On the window thread: the turn of a send about to start.
  unsigned long queue();
  // On the send's thread: waits for turn, sends each shelf, lets the next
  // turn go.
  SendReport send(unsigned long turn, const std::vector<Shelf> &shelves);

  // Held while a cached shelf file is rewritten or snapshot.
  std::mutex &cacheMutex() { return cacheMutex_; }

  // The shelves directory a host session changes to: the first line of
  // lines that is not empty, trimmed.
  static IString firstShelvesDirectory(const IString &lines);

private:
  void sendAll(const std::vector<Shelf> &shelves, SendReport &report);
  void endTurn();

  ARepository &repository_;
  IWindow *logonOwner_;
  std::mutex cacheMutex_;
  std::mutex turnMutex_;
  std::condition_variable turnChanged_;
  unsigned long nextTurn_ = 0;
  unsigned long turn_ = 0;
};

}  // namespace kvt::maintenance
