#pragma once
// ContainerFind: Find first, next and previous over one container, for the
// notebook and the Files View. Find first takes the container's objects in
// their order then; next and previous move on from the position reached.
// A hit is scrolled into view and the pointer moved to the found characters.
//
// Objects another window deleted meanwhile are passed over: each object is
// tested for being still in the container under the catalogue's record
// mutex, which removals take too.

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/ipoint.h"
#include "platform/base/istring.h"

class AFindText;
class ICnrCtl;
class ICnrObj;
class IMenu;
class IWindow;

namespace kvt::maintenance {

class ContainerFind {
public:
  // The menu and the ids of its Find next and Find previous items.
  struct Items {
    IMenu *menu;
    unsigned long next;
    unsigned long previous;
  };

  explicit ContainerFind(std::recursive_mutex *records = nullptr) : records_(records) {}
  void setRecordMutex(std::recursive_mutex *records) { records_ = records; }

  // The modal find window owned by owner, then the search from the first
  // object of container; on the window thread.
  void findFirst(IWindow *owner, AFindText &text, ICnrCtl *container, const Items &items);
  // One object on (forward) or back, then on in that direction; on a
  // short-lived thread. Nothing before a Find first.
  void findAgain(bool forward, const AFindText &text, const Items &items);
  // Drops the position (a delete may have freed the objects it holds).
  void forget();

  // Whether the object shows the text in a column; a hit is scrolled into
  // view and target set to its centre on the desktop.
  static bool findText(ICnrCtl *container, const IString &text, ICnrObj *object, IPoint &target);

  // The container of the last Find first (null before it).
  ICnrCtl *container() const;
  IPoint lastPointerTarget() const;
  unsigned long findsEnded() const { return findsEnded_; }

private:
  bool visible(ICnrObj *object);
  bool test(const IString &text, ICnrObj *object);
  // Nothing (more) matches: with sentenceText (a text with one "%s" for
  // the searched text) it says so in those words, else "not found".
  void notFound(const IString &text, unsigned long titleText, unsigned long sentenceText = 0);

  std::atomic<std::recursive_mutex *> records_;
  mutable std::mutex mutex_;
  std::vector<ICnrObj *> objects_;
  long position_ = -1;
  bool active_ = false;
  ICnrCtl *container_ = nullptr;
  IPoint lastPointerTarget_;
  std::atomic<unsigned long> findsEnded_{0};
};

}  // namespace kvt::maintenance
