/*
 * Carries what happens in a container's view (selection, entering, scrolling, editing, menus and
 * drops) to the ICnrCtl and its handlers. The functions stand in a CnrAccess table that is handed
 * to setCnrAccess during static initialisation. Several of them first check that the object still
 * belongs to the container, then fill a CnrEventData and dispatch it as an event. A drop takes
 * longer: it collects the valid items, posts a menu to the view and, once an operation is chosen,
 * moves or copies them through postToOwner.
 */
#include "platform/ui/icnrshared.h"

#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrevent.h"
#include "platform/ui/icnreventdata.h"
#include "platform/ui/icnrobj.h"
#include "platform/ui/icnrview.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/idmcnritem.h"
#include "platform/ui/imouseclickevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"

namespace kvt::ui {

// The container's side of CnrAccess; a friend of ICnrCtl.
struct ContainerCalls {
  static void dispatchNotes(IWindow &window);
  static void enter(IWindow &window, ICnrObj *object);
  static void scrolled(IWindow &window);
  static void expanded(IWindow &window, ICnrObj *object);
  static void beginEdit(IWindow &window, ICnrObj *object);
  static void endEdit(IWindow &window, ICnrObj *object, bool stored, const IString &text);
  static void contextMenu(IWindow &window, long x, long y);
  static void drop(IWindow &targetWindow, unsigned long source, const std::vector<ICnrObj *> &objects, ICnrObj *onto,
                   int x, int y);
};

namespace {

const CnrAccess containerCalls{&ContainerCalls::dispatchNotes, &ContainerCalls::enter,     &ContainerCalls::scrolled,
                               &ContainerCalls::expanded,      &ContainerCalls::beginEdit, &ContainerCalls::endEdit,
                               &ContainerCalls::contextMenu,   &ContainerCalls::drop};

// The variable exists so that its initialiser makes the call; the comma expression gives it a
// value.
[[maybe_unused]] const bool containerCallsSet = (setCnrAccess(containerCalls), true);

void dispatchCnrEvent(ICnrCtl &container, unsigned long id, kvt::ui::CnrEventData &data)
{
  // The event carries the address of data, which sits on the caller's stack, so a handler must not
  // keep it beyond the dispatch.
  data.container = &container;
  IEvent event(&container, id, IEventParameter1(), IEventParameter2(&data));
  kvt::ui::dispatchEvent(container, event, false, false);
}

} // namespace

void ContainerCalls::dispatchNotes(IWindow &window)
{
  auto &container = static_cast<ICnrCtl &>(window);
  auto store = container.c_->store;
  // Held apart from the container, so that it can still tell whether the window exists after a
  // handler has deleted it. The loop asks after both calls that can run handlers and stops without
  // touching the container again.
  auto state = container.windowState();
  for (const CnrStore::Note &note : store->takeNotes()) {
    // An earlier handler in this loop may have removed the object, so its pointer must not be used
    // before this test.
    if (!store->contains(note.object))
      continue;
    bool selection = note.kind == CnrStore::Note::selectedChange;
    if (selection)
      note.object->handleSelectedChange(&container, note.on);
    else
      note.object->handleCursoredChange(&container, note.on);
    if (!state->window.load())
      return;
    CnrEventData data;
    data.object = note.object;
    data.on = note.on;
    dispatchCnrEvent(container, selection ? ICnrEvent::selectedChangeId : ICnrEvent::cursoredChangeId, data);
    if (!state->window.load())
      return;
  }
}

void ContainerCalls::enter(IWindow &window, ICnrObj *object)
{
  auto &container = static_cast<ICnrCtl &>(window);
  // A null object passes and is reported as such; one that has left the container is dropped.
  if (object && !container.containsObject(object))
    return;
  CnrEventData data;
  data.object = object;
  dispatchCnrEvent(container, ICnrEvent::enterId, data);
}

void ContainerCalls::scrolled(IWindow &window)
{
  auto &container = static_cast<ICnrCtl &>(window);
  // Reset before the dispatch, so handlers already see no scroll pending.
  container.c_->scrollPending = false;
  CnrEventData data;
  dispatchCnrEvent(container, ICnrEvent::scrolledId, data);
}

void ContainerCalls::expanded(IWindow &window, ICnrObj *object)
{
  auto &container = static_cast<ICnrCtl &>(window);
  if (!object || !container.containsObject(object))
    return;
  CnrEventData data;
  data.object = object;
  dispatchCnrEvent(container, ICnrEvent::expandedId, data);
}

void ContainerCalls::beginEdit(IWindow &window, ICnrObj *object)
{
  auto &container = static_cast<ICnrCtl &>(window);
  CnrEventData data;
  data.object = object;
  {
    // The scope ends before the dispatch, so the handlers do not run under this lock.
    std::lock_guard guard(container.c_->mutex);
    data.column = container.c_->editColumn;
    data.editWindow = container.c_->editWindow.get();
  }
  dispatchCnrEvent(container, ICnrEvent::beginEditId, data);
}

void ContainerCalls::endEdit(IWindow &window, ICnrObj *object, bool stored, const IString &text)
{
  auto &container = static_cast<ICnrCtl &>(window);
  IContainerColumn *column;
  {
    std::lock_guard guard(container.c_->mutex);
    // Tested and cleared under one lock, so a second end of the same edit does nothing.
    if (!container.c_->editing)
      return;
    container.c_->editing = false;
    column = container.c_->editColumn;
    container.c_->editObject = nullptr;
    container.c_->editColumn = nullptr;
  }
  bool present = container.containsObject(object);
  // present comes before isWriteable, as a removed object must not be touched. Without a column
  // the edit is of the icon text, and the object alone decides.
  bool kept = stored && present && object->isWriteable() && (!column || column->isWriteable());
  if (kept) {
    if (column)
      column->storeText(*object, text);
    else
      object->setIconText(text);
    container.refresh(object);
  }
  if (!present)
    return;
  CnrEventData data;
  data.object = object;
  data.column = column;
  // An edit that was not stored is still reported, with false here and the text as it was passed
  // in.
  data.textStored = kept;
  data.text = text;
  dispatchCnrEvent(container, ICnrEvent::endEditId, data);
}

void ContainerCalls::contextMenu(IWindow &window, long x, long y)
{
  auto &container = static_cast<ICnrCtl &>(window);
  IEvent event(&container, eventContextMenu, IEventParameter1(),
               IEventParameter2(IMouseClickEvent::packPosition(x, y)));
  dispatchEvent(container, event, true);
}

void ContainerCalls::drop(IWindow &targetWindow, unsigned long source, const std::vector<ICnrObj *> &objects,
                          ICnrObj *onto, int x, int y)
{
  auto &target = static_cast<ICnrCtl &>(targetWindow);
  auto *from = dynamic_cast<ICnrCtl *>(IWindow::windowWithHandle(source));
  if (!from)
    return;
  CnrDragItemProvider provider;
  bool tree;
  {
    // The settings are copied under the lock, so that the provider is called without it.
    std::lock_guard guard(target.c_->mutex);
    if (!target.c_->dropOn)
      return;
    provider = target.c_->provider;
    tree = target.c_->tree;
  }
  // An object that is no longer in the target turns the drop into one without a parent, as does a
  // target that is not a tree.
  if (onto && !target.containsObject(onto))
    onto = nullptr;
  ICnrObj *parent = tree ? onto : nullptr;

  // The items and the operations that all of them allow.
  auto items = std::make_shared<std::vector<std::unique_ptr<IDMCnrItem>>>();
  // Bits are taken away item by item: if one item allows both and another just copy, copy is left;
  // if one allows just copy and another just move, 0 is left and no menu appears.
  unsigned allowed = IDMCnrItem::copy | IDMCnrItem::move;
  for (ICnrObj *object : objects) {
    if (!from->containsObject(object) || !target.isMoveValid(object, parent, from))
      continue;
    IDMCnrItem sourceItem(object, from, from->handle(), IDMCnrItem::copy | IDMCnrItem::move);
    std::unique_ptr<IDMCnrItem> item = provider ? provider(sourceItem) : std::make_unique<IDMCnrItem>(sourceItem);
    // The provider can leave an object out by returning null; it then does not narrow the mask
    // either.
    if (!item)
      continue;
    allowed &= item->supportedOperationsFor(IDMCnrItem::objectRendering);
    items->push_back(std::move(item));
  }
  if (items->empty() || allowed == 0)
    return;

  auto state = target.windowState();
  // The callbacks can run after this call has returned, so they share ownership of the items and
  // hold the window state, not the target itself.
  post([state, items, allowed, parent, x, y] {
    auto *view = dynamic_cast<CnrView *>(state->widget.data());
    if (!view)
      return;
    view->showDropMenu(QPoint(x, y), allowed, [state, items, parent](unsigned operation) {
      if (operation == 0)
        return;
      postToOwner(state, [items, parent, operation](IWindow &window) {
        auto &target = static_cast<ICnrCtl &>(window);
        for (auto &item : *items) {
          auto *from = dynamic_cast<ICnrCtl *>(IWindow::windowWithHandle(item->sourceHandle()));
          // Checked again, since the source window or the object may have gone while the menu was
          // open; the handle is looked up anew for the same reason.
          if (!from || !from->containsObject(item->object()))
            continue;
          if (operation == IDMCnrItem::move)
            target.moveObjectTo(item->object(), parent, from);
          else
            target.copyObjectTo(item->object(), parent, from);
        }
      });
    });
  });
}

} // namespace kvt::ui
