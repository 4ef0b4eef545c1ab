// The items of one menu (bar or pop-up) with its submenus.
#pragma once

#include "platform/base/istring.h"
#include "platform/ui/internal/windowstate.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <memory>
#include <mutex>
#include <vector>

namespace kvt::ui {

struct MenuItem {
  unsigned long id = 0;
  unsigned long parent = 0;  // 0: the menu itself
  IString text;
  bool checked = false;
  bool enabled = true;
  bool submenu = false;
  bool separator = false;
};

struct MenuState : std::enable_shared_from_this<MenuState> {
  std::shared_ptr<WindowState> window;  // whose handlers get the commands
  unsigned long id = 0;
  bool popUp = false;
  std::atomic<bool> autoDelete{false};
  class IMenu *object = nullptr;  // the pop-up's own object, for auto deletion

  std::mutex mutex;  // program side
  std::vector<MenuItem> items;

  // Qt side only.
  QPointer<QMenuBar> bar;
  QPointer<QMenu> popup;
  QHash<unsigned long, QPointer<QAction>> actions;
  QHash<unsigned long, QPointer<QMenu>> submenus;
};

} // namespace kvt::ui
