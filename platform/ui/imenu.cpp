/*
 * Keeps a menu twice: as MenuItem records, read and changed under a mutex, and as Qt actions and
 * menus, handled by tasks posted to the Qt side. A call changes the record and posts the matching
 * widget change, so reading never waits for Qt. Choosing an item or opening a menu goes the other
 * way, as an event posted to the owner of the menu's window. The menu, its submenu handles and the
 * tasks share one MenuState. A submenu has to be added before its items, which find their parent
 * widget by its id.
 */
#include "platform/ui/imenu.h"

#include "platform/ui/icommandevent.h"
#include "platform/ui/internal/eventids.h"
#include "platform/ui/internal/menustate.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/iwindow.h"

#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <functional>

using kvt::ui::MenuItem;
using kvt::ui::MenuState;

namespace {

// The command of a chosen item, for the menu window's handlers.
void postCommand(const std::shared_ptr<MenuState> &menu, unsigned long id)
{
  kvt::ui::postToOwner(menu->window, [id](IWindow &window) {
    IEvent event(&window, IWindow::commandEvent, IEventParameter1(id),
                 IEventParameter2(static_cast<unsigned long>(ICommandEvent::menu)));
    kvt::ui::dispatchEvent(window, event, true);
  });
}

void postShowing(const std::shared_ptr<MenuState> &menu, unsigned long id)
{
  kvt::ui::postToOwner(menu->window, [menu, id](IWindow &window) {
    // The event carries a bare pointer to the state; the captured shared pointer keeps it alive
    // until the handlers have run.
    IEvent event(&window, kvt::ui::eventMenuShowing, IEventParameter1(id), IEventParameter2(menu.get()));
    kvt::ui::dispatchEvent(window, event, false);
  });
}

// Qt side: the widget that holds the items of a submenu (0: the menu).
QWidget *holder(MenuState &menu, unsigned long parent)
{
  if (parent == 0)
    return menu.bar ? static_cast<QWidget *>(menu.bar.data()) : static_cast<QWidget *>(menu.popup.data());
  // An id without a submenu gives null, and qtAdd then makes no widget for the item.
  return menu.submenus.value(parent).data();
}

void qtAdd(const std::shared_ptr<MenuState> &menu, MenuItem item)
{
  QWidget *into = holder(*menu, item.parent);
  if (!into)
    return;
  if (item.separator) {
    // A separator is drawn in a QMenu but not in a bar. It gets no entry in actions, so it cannot
    // be changed by id.
    if (auto *m = qobject_cast<QMenu *>(into))
      m->addSeparator();
    return;
  }
  QString text = kvt::ui::toQt(item.text);
  QAction *action;
  if (item.submenu) {
    auto *sub = new QMenu(text, into);
    menu->submenus[item.id] = sub;
    // The submenu is represented by its own menu action, so setText and enableItem work on it as
    // on a plain item.
    action = sub->menuAction();
    unsigned long id = item.id;
    QObject::connect(sub, &QMenu::aboutToShow, sub, [menu, id] { postShowing(menu, id); });
    if (auto *bar = qobject_cast<QMenuBar *>(into))
      bar->addMenu(sub);
    else if (auto *m = qobject_cast<QMenu *>(into))
      m->addMenu(sub);
  } else {
    action = new QAction(text, into);
    unsigned long id = item.id;
    QObject::connect(action, &QAction::triggered, action, [menu, id] { postCommand(menu, id); });
    into->addAction(action);
  }
  action->setProperty("kvtCommand", QVariant::fromValue<qulonglong>(item.id));
  // An action that is not checkable ignores setChecked, so it is made checkable first. An
  // unchecked item ends up not checkable, so a click cannot tick it by itself.
  action->setCheckable(true);
  action->setChecked(item.checked);
  action->setCheckable(item.checked);
  action->setEnabled(item.enabled);
  // Later changes find the action here by id, so ids must be unique over the whole menu, submenus
  // included: a second item with the same id would take over the entry.
  menu->actions[item.id] = action;
}

} // namespace

IMenu::IMenu(IWindow *window, unsigned long id) : d_(std::make_shared<MenuState>())
{
  d_->window = window ? window->windowState() : nullptr;
  d_->id = id;
}

// A submenu handle shares the state of its menu, so what is added through it stays after the
// handle is gone.
IMenu::IMenu(std::shared_ptr<MenuState> state, unsigned long submenuId) : d_(std::move(state)), submenu_(submenuId) {}

IMenu::~IMenu() = default;

IWindow *IMenu::window() const
{
  return d_->window ? d_->window->window.load() : nullptr;
}

IMenu &IMenu::addText(unsigned long itemId, const IString &text, unsigned long intoSubmenuId)
{
  MenuItem item;
  item.id = itemId;
  // A submenu named in the call comes first, then the one this handle stands for, then 0 for the
  // menu itself. On a handle for 50, an item goes into 50 by default and into 60 when 60 is given.
  item.parent = intoSubmenuId ? intoSubmenuId : submenu_;
  item.text = text;
  {
    std::lock_guard lock(d_->mutex);
    d_->items.push_back(item);
  }
  // The task holds its own copies of the state pointer and the item, so it can still run after
  // this object is gone.
  kvt::ui::post([menu = d_, item] { qtAdd(menu, item); });
  return *this;
}

IMenu &IMenu::addSubmenu(unsigned long itemId, const IString &text, unsigned long intoSubmenuId)
{
  MenuItem item;
  item.id = itemId;
  item.parent = intoSubmenuId ? intoSubmenuId : submenu_;
  item.text = text;
  // From now on the item's id also serves as the parent id of the items put into it.
  item.submenu = true;
  {
    std::lock_guard lock(d_->mutex);
    d_->items.push_back(item);
  }
  kvt::ui::post([menu = d_, item] { qtAdd(menu, item); });
  return *this;
}

IMenu &IMenu::addSeparator(unsigned long intoSubmenuId)
{
  MenuItem item;
  item.parent = intoSubmenuId ? intoSubmenuId : submenu_;
  // The caller gives a separator no id, which is why the searches by id pass over separators.
  item.separator = true;
  {
    std::lock_guard lock(d_->mutex);
    d_->items.push_back(item);
  }
  kvt::ui::post([menu = d_, item] { qtAdd(menu, item); });
  return *this;
}

IMenu &IMenu::deleteItem(unsigned long itemId)
{
  {
    std::lock_guard lock(d_->mutex);
    auto &items = d_->items;
    items.erase(std::remove_if(items.begin(), items.end(), [itemId](const MenuItem &i) { return i.id == itemId && !i.separator; }),
                items.end());
  }
  kvt::ui::post([menu = d_, itemId] {
    // take() also removes the entry, so a later change of this id finds no action.
    if (QAction *action = menu->actions.take(itemId)) {
      // Hidden at once: a deferred delete waits for the loop level it was
      // asked in, which a modal window's nested loop may not reach.
      action->setVisible(false);
      // A submenu's action belongs to its QMenu and goes with it; only a plain action is deleted
      // by itself.
      if (QMenu *sub = menu->submenus.take(itemId))
        sub->deleteLater();
      else
        action->deleteLater();
    }
  });
  return *this;
}

namespace {

// Runs fn on the first item with this id and tells whether there was one. The reading methods use
// it too: they copy a field out while the lock is held, so no reference to an item escapes it.
template <class Fn>
bool changeItem(MenuState &menu, unsigned long id, Fn fn)
{
  std::lock_guard lock(menu.mutex);
  for (MenuItem &item : menu.items)
    if (item.id == id && !item.separator) {
      fn(item);
      return true;
    }
  return false;
}

// Changes an item and queues the same change of its action while the menu
// is locked, so that whoever reads the new state finds the action's change
// queued before anything it then asks of the widgets.
template <class Fn>
void changeItemAndAction(const std::shared_ptr<MenuState> &menu, unsigned long id, Fn change,
                         std::function<void(QAction &)> onAction)
{
  std::lock_guard lock(menu->mutex);
  for (MenuItem &item : menu->items)
    if (item.id == id && !item.separator) {
      change(item);
      break;
    }
  // The action is looked up when the task runs, since the qtAdd of the item may still be queued at
  // this point. An unknown id finds no action and changes nothing.
  kvt::ui::post([menu, id, onAction = std::move(onAction)] {
    if (QAction *action = menu->actions.value(id))
      onAction(*action);
  });
}

} // namespace

IMenu &IMenu::setText(unsigned long itemId, const IString &text)
{
  // The first lambda runs before this call returns and may refer to the argument; the second runs
  // later and needs its own copy.
  changeItemAndAction(d_, itemId, [&](MenuItem &item) { item.text = text; },
                      [text](QAction &action) { action.setText(kvt::ui::toQt(text)); });
  return *this;
}

IString IMenu::itemText(unsigned long itemId) const
{
  // An unknown id leaves this empty text as the answer; isItemChecked and isItemEnabled answer
  // false in the same way.
  IString text;
  changeItem(*d_, itemId, [&](MenuItem &item) { text = item.text; });
  return text;
}

IMenu &IMenu::checkItem(unsigned long itemId, bool check)
{
  changeItemAndAction(d_, itemId, [&](MenuItem &item) { item.checked = check; }, [check](QAction &action) {
    // The same order as in qtAdd, for the same reason.
    action.setCheckable(true);
    action.setChecked(check);
    action.setCheckable(check);
  });
  return *this;
}

bool IMenu::isItemChecked(unsigned long itemId) const
{
  bool checked = false;
  changeItem(*d_, itemId, [&](MenuItem &item) { checked = item.checked; });
  return checked;
}

IMenu &IMenu::enableItem(unsigned long itemId, bool enable)
{
  changeItemAndAction(d_, itemId, [&](MenuItem &item) { item.enabled = enable; },
                      [enable](QAction &action) { action.setEnabled(enable); });
  return *this;
}

bool IMenu::isItemEnabled(unsigned long itemId) const
{
  bool enabled = false;
  changeItem(*d_, itemId, [&](MenuItem &item) { enabled = item.enabled; });
  return enabled;
}

bool IMenu::containsItem(unsigned long itemId) const
{
  return changeItem(*d_, itemId, [](MenuItem &) {});
}

unsigned long IMenu::numberOfItems(unsigned long submenuId) const
{
  unsigned long parent = submenuId ? submenuId : submenu_;
  std::lock_guard lock(d_->mutex);
  // Counts direct items, separators included, but not what is inside their submenus: two texts, a
  // separator and a submenu of three items make 4.
  return static_cast<unsigned long>(
      std::count_if(d_->items.begin(), d_->items.end(), [parent](const MenuItem &i) { return i.parent == parent; }));
}

// -------------------------------------------------------------- IMenuBar

IMenuBar::IMenuBar(IWindow *frame, unsigned long id) : IMenu(frame, id)
{
  // Posted before any item can be added, so the bar is in place when the first qtAdd runs. If the
  // window's widget is not a QMainWindow, the bar stays null and no items are shown.
  kvt::ui::post([menu = menuState()] {
    if (auto *main = dynamic_cast<QMainWindow *>(menu->window ? menu->window->widget.data() : nullptr))
      menu->bar = main->menuBar();
  });
}

IMenuBar::~IMenuBar()
{
  kvt::ui::post([menu = menuState()] {
    // The bar belongs to the main window and stays; only the actions added through this menu go.
    // An entry is null when Qt has already deleted its action.
    for (auto &action : menu->actions)
      if (action)
        action->deleteLater();
    menu->actions.clear();
    menu->submenus.clear();
  });
}

// ------------------------------------------------------------ IPopUpMenu

IPopUpMenu::IPopUpMenu(IWindow *owner, unsigned long id) : IMenu(owner, id)
{
  menuState()->popUp = true;
  // Lets the Qt side ask for the deletion of this object once the menu has closed.
  menuState()->object = this;
  kvt::ui::post([menu = menuState()] {
    // This QMenu has no parent, so the destructor has to see to its deletion.
    menu->popup = new QMenu;
    unsigned long id = menu->id;
    QObject::connect(menu->popup, &QMenu::aboutToShow, menu->popup, [menu, id] { postShowing(menu, id); });
    QObject::connect(menu->popup, &QMenu::aboutToHide, menu->popup, [menu] {
      // After the chosen item's command has been queued.
      QTimer::singleShot(0, menu->popup, [menu] {
        if (!menu->autoDelete)
          return;
        // The deletion runs as a task of the owner. If the program has destroyed the menu by then,
        // object is null and the delete does nothing.
        menu->window->owner.postTask([menu] { delete menu->object; });
      });
    });
  });
}

IPopUpMenu::~IPopUpMenu()
{
  // Cleared first, so that an automatic deletion still queued does not delete this object again.
  menuState()->object = nullptr;
  kvt::ui::post([menu = menuState()] {
    if (menu->popup)
      menu->popup->deleteLater();
  });
}

IPopUpMenu &IPopUpMenu::setAutoDeleteObject(bool autoDelete)
{
  // Looked at when the menu has hidden, so set it before show(). The deletion is posted through
  // the owner window, so the menu must have one.
  menuState()->autoDelete = autoDelete;
  return *this;
}

IPopUpMenu &IPopUpMenu::show(const IPoint &position)
{
  kvt::ui::post([menu = menuState(), position] {
    QWidget *owner = menu->window ? menu->window->widget.data() : nullptr;
    if (!menu->popup)
      return;
    // Qt counts y down from the top, position counts it up from the bottom: in an owner 400 high,
    // y = 100 becomes 300. Without an owner widget, parentHeight(nullptr) stands in for the height
    // and the point is taken as global.
    QPoint global = owner ? owner->mapToGlobal(QPoint(static_cast<int>(position.x()),
                                                      static_cast<int>(owner->height() - position.y())))
                          : QPoint(static_cast<int>(position.x()),
                                   static_cast<int>(kvt::ui::parentHeight(nullptr) - position.y()));
    // popup() returns at once, where exec() would run an event loop of its own.
    menu->popup->popup(global);
  });
  return *this;
}

// -------------------------------------------------------------- ISubmenu

ISubmenu::ISubmenu(const IMenu &menu, unsigned long submenuId) : IMenu(menu.menuState(), submenuId) {}

// For the menu handler, which gets the state from the event and has no IMenu to start from.
ISubmenu::ISubmenu(std::shared_ptr<kvt::ui::MenuState> state, unsigned long submenuId)
    : IMenu(std::move(state), submenuId)
{
}
