#pragma once

#include "platform/base/ipoint.h"
#include "platform/base/istring.h"

#include <memory>

class IWindow;

namespace kvt::ui {
struct MenuState;
}

// IMenu: the items of a menu bar, a pop-up menu or one of their submenus,
// by item id. Choosing an item is a command event (its id, source menu) for
// the handlers of the menu's window. The item states are kept on the
// program's side: reading them does not wait.
class IMenu {
public:
  IMenu(const IMenu &) = delete;
  IMenu &operator=(const IMenu &) = delete;
  virtual ~IMenu();

  // Adds an item at the end of the menu, or of the submenu intoSubmenuId.
  IMenu &addText(unsigned long itemId, const IString &text, unsigned long intoSubmenuId = 0);
  // Adds an item that opens a submenu (to which items are then added).
  IMenu &addSubmenu(unsigned long itemId, const IString &text, unsigned long intoSubmenuId = 0);
  IMenu &addSeparator(unsigned long intoSubmenuId = 0);
  IMenu &deleteItem(unsigned long itemId);

  IMenu &setText(unsigned long itemId, const IString &text);
  IString itemText(unsigned long itemId) const;
  IMenu &checkItem(unsigned long itemId, bool check = true);
  IMenu &uncheckItem(unsigned long itemId) { return checkItem(itemId, false); }
  bool isItemChecked(unsigned long itemId) const;
  IMenu &enableItem(unsigned long itemId, bool enable = true);
  IMenu &disableItem(unsigned long itemId) { return enableItem(itemId, false); }
  bool isItemEnabled(unsigned long itemId) const;
  bool containsItem(unsigned long itemId) const;
  unsigned long numberOfItems(unsigned long submenuId = 0) const;

  IWindow *window() const;
  const std::shared_ptr<kvt::ui::MenuState> &menuState() const { return d_; }

protected:
  IMenu(IWindow *window, unsigned long id);
  explicit IMenu(std::shared_ptr<kvt::ui::MenuState> state, unsigned long submenuId);
  unsigned long submenuId() const { return submenu_; }

private:
  std::shared_ptr<kvt::ui::MenuState> d_;
  unsigned long submenu_ = 0;  // a submenu's handle works within this item
};

// The menu bar of a frame.
class IMenuBar : public IMenu {
public:
  explicit IMenuBar(IWindow *frame, unsigned long id = 0);
  ~IMenuBar() override;
};

// A pop-up menu; show() puts it up at a point of its owner window (lower-left
// origin) and returns; the chosen item's command goes to the owner.
class IPopUpMenu : public IMenu {
public:
  IPopUpMenu(IWindow *owner, unsigned long id = 0);
  ~IPopUpMenu() override;
  IPopUpMenu &show(const IPoint &position);
  // The menu object is deleted (on the owner thread) once the menu closed.
  IPopUpMenu &setAutoDeleteObject(bool autoDelete = true);
};

// A submenu of a menu, as the menu handler sees it when it is about to show.
class ISubmenu : public IMenu {
public:
  // Items added through it go into this submenu unless told otherwise.
  ISubmenu(const IMenu &menu, unsigned long submenuId);
  ISubmenu(std::shared_ptr<kvt::ui::MenuState> state, unsigned long submenuId);
  unsigned long id() const { return submenuId(); }
};
