#include "maintenance/maintenancewindows.h"

#include "foundation/aaboutwindow.h"
#include "foundation/aservicewindow.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/imenu.h"

namespace kvt::maintenance {

void showServiceWindow(IWindow *owner)
{
  AServiceWindow service(owner, 15000, IWindow::desktopWindow(), AServiceWindow::defaultFramingSpec(),
                         AServiceWindow::defaultStyle(), AServiceWindow::defaultTitle());
  service.initializePart();
  service.setFocus();
  service.showModally();
}

void showAboutWindow(IWindow *owner)
{
  AAboutWindow about(owner, AAboutWindow::librarian, 15000, IWindow::desktopWindow(),
                     AAboutWindow::defaultFramingSpec(), AAboutWindow::defaultStyle(), AAboutWindow::defaultTitle());
  about.initializePart();
  about.setFocus();
  about.showModally();
}

void setSelectionType(ICnrCtl *container, AProfileObject::SelectionType type, IMenu *menu, unsigned long extendedId,
                      unsigned long multipleId)
{
  const bool extended = type == AProfileObject::extendedSelection;
  if (extended) container->setExtendedSelection();
  else container->setMultipleSelection();
  if (vaskProfile) vaskProfile->setSelectionType(type);
  menu->checkItem(extendedId, extended);
  menu->checkItem(multipleId, !extended);
}

}  // namespace kvt::maintenance
