/*
 * Trades window ids with other programs as text, on X11 only. One direction gives out the id of a
 * shown frame and waits for the answer; the other parses an id and queues the work that puts a
 * frame above that window. Text that is no id changes nothing.
 */
#include "platform/ui/nativewindow.h"

#include "platform/ui/iframewindow.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/uiservice.h"
#include "platform/ui/internal/windowstate.h"

#include <QGuiApplication>
#include <QWindow>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace kvt::ui {
namespace {

bool sharesWindowIds()
{
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

std::string nativeWindowId(const IWindow &window)
{
  return query<std::string>(
      [state = window.windowState()] {
        QWidget *w = state->widget;
        if (!w || !sharesWindowIds() || !w->window()->isVisible())
          return std::string();
        std::ostringstream id;
        id << "0x" << std::hex << w->window()->winId();
        return id.str();
      },
      std::string());
}

std::optional<unsigned long long> parseNativeWindowId(const std::string &id)
{
  // strtoull would skip leading blanks and accept a sign, wrapping "-1" to the largest value.
  if (id.empty() || id.front() == '-' || id.front() == '+' || std::isspace(static_cast<unsigned char>(id.front())))
    return std::nullopt;
  char *end = nullptr;
  errno = 0;
  // Base 0 follows the prefix, so "0x1f" and "31" both give 31.
  const unsigned long long number = std::strtoull(id.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || number == 0)
    return std::nullopt;
  return number;
}

void setNativeOwner(IFrameWindow &frame, const std::string &id)
{
  const auto parsed = parseNativeWindowId(id);
  if (!parsed)
    return;
  const unsigned long long number = *parsed;
  post([state = frame.windowState(), number] {
    QWidget *w = state->widget;
    // Checked here and not before queuing, since the widget may go before this runs.
    if (!w || !w->isWindow() || !sharesWindowIds())
      return;
    QWindow *owner = QWindow::fromWinId(static_cast<WId>(number));
    if (!owner)
      return;
    // The wrapper goes with the frame; the other program's window stays.
    static_cast<QObject *>(owner)->setParent(w);
    keepAbove(w, owner);
  });
}

}  // namespace kvt::ui
