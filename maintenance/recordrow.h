#pragma once

// RecordRow: the row a maintenance container shows for one catalogue
// record. Records are plain values with no window object, a million of
// them in a large catalogue; a window makes a row for a record when it
// shows it (RecordRows) and reaches the record through the row for its
// columns, sorts, finds, menus, deletes and edits.
//
// Before records are freed, forgetRows takes their rows out of every
// container and clears the rows' records. Such a row lives on until its
// window's RecordRows goes: a handler, a cursor or a find that still holds
// it reads no freed record and never meets another record's row at its
// address.

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/ui/icnrobj.h"
#include "platform/ui/icontainercolumn.h"

class ACatalogBaseObject;

class RecordRow final : public ICnrObj {
public:
  explicit RecordRow(ACatalogBaseObject *record) : record_(record) {}
  // Null once the record was freed.
  ACatalogBaseObject *record() const { return record_.load(std::memory_order_acquire); }

private:
  friend class RecordRows;
  std::atomic<ACatalogBaseObject *> record_;
};

// The record a container object stands for: null for an object that is
// no record's row and for a row whose record was freed.
ACatalogBaseObject *recordOf(const ICnrObj *object);
template <class R> R *recordAs(const ICnrObj *object) { return dynamic_cast<R *>(recordOf(object)); }

// A column's text from an accessor of a record class, read through the
// row; empty for an object that is no row of such a record.
template <class R, class V> IContainerColumn::TextFn recordText(V (R::*getter)() const)
{
  return [getter](const ICnrObj &row) -> IString {
    if (const R *record = recordAs<R>(&row)) return IString((record->*getter)());
    return IString();
  };
}
// An edited text stored into the row's record with a setter of its class.
template <class R, class A> IContainerColumn::StoreFn recordStore(void (R::*setter)(A))
{
  return [setter](ICnrObj &row, const IString &text) {
    if (R *record = recordAs<R>(&row)) (record->*setter)(text);
  };
}

// The rows of one window, at most one per record, made when asked for;
// they go with it (after its containers, or taking themselves out of
// those that are left). The set keeps no index by record: a row costs 48
// bytes, and a window of a million rows has no use for one. Any thread
// may ask.
class RecordRows {
public:
  RecordRows();
  ~RecordRows();
  RecordRows(const RecordRows &) = delete;
  RecordRows &operator=(const RecordRows &) = delete;

  // A new row for a record that has none here.
  RecordRow *make(ACatalogBaseObject *record);
  // The rows of records, in their order: a record that has a row here
  // keeps it, the others get one. One walk of the rows made.
  std::vector<ICnrObj *> rowsFor(const std::vector<ACatalogBaseObject *> &records);

  // Before records are freed: the rows of every window leave every
  // container and lose their record. One walk of each window's rows.
  static void forgetRows(const std::vector<ACatalogBaseObject *> &records);

private:
  mutable std::mutex mutex_;
  // Every row made, forgotten ones too: stable addresses, no allocation
  // per row.
  std::deque<RecordRow> made_;
};
