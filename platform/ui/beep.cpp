/*
 * Passes the bell call on through ui::post and ignores both arguments.
 */
#include "platform/ui/beep.h"

#include "platform/ui/internal/uiservice.h"

#include <QApplication>

namespace kvt {

void beep(unsigned long, unsigned long)
{
  ui::post([] { QApplication::beep(); });
}

} // namespace kvt
