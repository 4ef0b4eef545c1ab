#pragma once

// ICnrObj: an object that containers show. It is a plain object with no
// window: softcopy objects and the rows made for catalogue records derive
// from it and stay usable without a display. A container never owns its objects; one object may
// stand in several containers at once (at most once in each), and the
// containers read what they show from it when it is added and whenever
// they are refreshed.
//
// Deleting an object takes it out of every container that still holds it.

#include "platform/base/ibase.h"
#include "platform/base/istring.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class ICnrCtl;
class ICnrObj;

namespace kvt::ui {
class CnrStore;

// The one lock of objects' container data and of the containers' stores.
std::mutex &cnrLock();
// What takes a deleted object out of the stores that hold it; the stores
// register it, so that objects need nothing of them.
using CnrRemoval = void (*)(ICnrObj *object);
void setCnrRemoval(CnrRemoval removal);
} // namespace kvt::ui

class ICnrObj : public IBase {
public:
  ICnrObj();
  explicit ICnrObj(const IString &iconText);
  // A copy has the same texts and settings but stands in no container.
  ICnrObj(const ICnrObj &other);
  ICnrObj &operator=(const ICnrObj &other);
  virtual ~ICnrObj();

  // The object's own text: what the tree view shows and what the
  // containers' text search looks at.
  IString iconText() const;
  ICnrObj &setIconText(const IString &text);

  // Whether in-place editing may change the object (with a column that
  // allows it too).
  ICnrObj &enableDataUpdate(bool enable = true);
  ICnrObj &disableDataUpdate() { return enableDataUpdate(false); }
  bool isWriteable() const;

  // A new object like this one; the caller owns it.
  virtual ICnrObj *objectCopy();

  // Called on the container's thread when the object gains (true) or loses
  // (false) the cursor or the selection of a container, before the
  // container's handlers hear of it. The defaults do nothing.
  virtual void handleCursoredChange(ICnrCtl *container, Boolean acquired);
  virtual void handleSelectedChange(ICnrCtl *container, Boolean selected);

  // The number of containers that hold the object.
  unsigned long containerCount() const;

private:
  friend class kvt::ui::CnrStore;
  // The containers that hold the object, the first one inline: most
  // objects stand in one container, and a fill of 100,000 rows then makes
  // no allocation for this list (32 bytes a row with glibc's malloc).
  class Stores {
  public:
    bool empty() const { return first_ == nullptr; }
    std::size_t size() const { return empty() ? 0 : 1 + (more_ ? more_->size() : 0); }
    kvt::ui::CnrStore *front() const { return first_; }
    bool contains(const kvt::ui::CnrStore *store) const;
    void add(kvt::ui::CnrStore *store);
    void remove(const kvt::ui::CnrStore *store);

  private:
    kvt::ui::CnrStore *first_ = nullptr;
    std::unique_ptr<std::vector<kvt::ui::CnrStore *>> more_;
  };

  IString iconTextLocked() const { return iconText_ ? *iconText_ : IString(); }

  // Held only when set: the rows of a catalogue's records (100,000) have
  // none, and an empty text in place would take 32 bytes of each.
  std::unique_ptr<IString> iconText_;
  bool writeable_ = false;
  Stores stores_;  // under the containers' lock
};
