/*
 * Turns tables of keys into Qt shortcuts of a frame that raise command events. A table takes its
 * entries from the numbered registry or straight from the caller, keeps them in entries_ and has
 * install post the creation of the shortcuts. Each shortcut carries the serial number of its table
 * as a property, by which the destructor finds the ones to delete. tablesMutex guards the registry
 * alone.
 */
#include "platform/ui/iacceleratortable.h"

#include "platform/ui/icommandevent.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/iwindow.h"

#include <QKeySequence>
#include <QShortcut>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace {

std::mutex tablesMutex;
std::map<unsigned long, std::vector<IAcceleratorTable::Entry>> &tables()
{
  // Never deleted, so it stays valid while static objects are destroyed at exit.
  static auto *instance = new std::map<unsigned long, std::vector<IAcceleratorTable::Entry>>;
  return *instance;
}

// Starts at 1 because a shortcut without the property reads as 0 in the destructor and must match
// no table.
std::atomic<unsigned long> nextSerial{1};

void install(const std::shared_ptr<kvt::ui::WindowState> &frame, unsigned long serial,
             const std::vector<IAcceleratorTable::Entry> &entries)
{
  std::vector<std::pair<IString, unsigned long>> keys;
  for (const auto &e : entries)
    keys.emplace_back(e.key, e.commandId);
  // The posted work gets copies of the keys, as the table may be gone when it runs; the widget is
  // looked up only then and may be null.
  kvt::ui::post([frame, serial, keys] {
    QWidget *w = frame->widget;
    if (!w)
      return;
    std::set<QKeySequence> seen;  // a key that stands twice in a table is one shortcut
    for (const auto &[key, command] : keys) {
      QKeySequence sequence(kvt::ui::toQt(key));
      if (sequence.isEmpty() || !seen.insert(sequence).second)
        continue;
      auto *shortcut = new QShortcut(sequence, w);
      shortcut->setContext(Qt::WindowShortcut);
      shortcut->setProperty("kvtTable", QVariant::fromValue<qulonglong>(serial));
      unsigned long id = command;
      QObject::connect(shortcut, &QShortcut::activated, shortcut, [frame, id] {
        kvt::ui::postToOwner(frame, [id](IWindow &window) {
          IEvent event(&window, IWindow::commandEvent, IEventParameter1(id),
                       IEventParameter2(static_cast<unsigned long>(ICommandEvent::accelerator)));
          kvt::ui::dispatchEvent(window, event, false);
        });
      });
    }
  });
}

} // namespace

void IAcceleratorTable::registerTable(unsigned long tableId, std::vector<Entry> entries)
{
  std::lock_guard lock(tablesMutex);
  tables()[tableId] = std::move(entries);
}

IAcceleratorTable::IAcceleratorTable(unsigned long tableId, IWindow *frame) : frame_(frame), serial_(nextSerial++)
{
  {
    std::lock_guard lock(tablesMutex);
    auto it = tables().find(tableId);
    // An unknown number gives an empty table, not an error.
    if (it != tables().end())
      entries_ = it->second;
  }
  if (frame_)
    install(frame_->windowState(), serial_, entries_);
}

IAcceleratorTable::IAcceleratorTable(IWindow *frame, std::vector<Entry> entries)
    : frame_(frame), entries_(std::move(entries)), serial_(nextSerial++)
{
  if (frame_)
    install(frame_->windowState(), serial_, entries_);
}

IAcceleratorTable::~IAcceleratorTable()
{
  if (!frame_)
    return;
  // Reads the window state through frame_, so the frame object must still exist here.
  kvt::ui::post([frame = frame_->windowState(), serial = serial_] {
    if (QWidget *w = frame->widget)
      for (QShortcut *s : w->findChildren<QShortcut *>())
        if (s->property("kvtTable").toULongLong() == serial)
          s->deleteLater();
  });
}

IAcceleratorTable &IAcceleratorTable::add(const IString &key, unsigned long commandId)
{
  entries_.push_back(Entry{key, commandId});
  // Installs just the new entry; the earlier ones have been through install already.
  if (frame_)
    install(frame_->windowState(), serial_, {entries_.back()});
  return *this;
}

IString IAcceleratorTable::keyOfCharacter(unsigned char code)
{
  // 1 gives 'A' and 26 gives 'A' + 25 = 'Z'; other codes are returned as the character itself.
  if (code >= 1 && code <= 26)
    return IString("Ctrl+") + IString(static_cast<char>('A' + code - 1));
  return IString(static_cast<char>(code));
}
