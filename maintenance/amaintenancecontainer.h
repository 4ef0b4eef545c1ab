#pragma once
// AMaintenanceContainer: the container of the notebook's pages and of the
// Files View. Dropped objects are neither moved nor copied: the pages show
// the catalogue and only its own operations change them.

#include "platform/ui/icnrctl.h"
#include "platform/ui/icnredithandler.h"
#include "platform/ui/icommandhandler.h"


class AMaintenanceContainer : public ICnrCtl, public ICommandHandler, public ICnrEditHandler {
public:
  AMaintenanceContainer(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
                        const Style &style = defaultStyle());

  // Always true.
  Boolean isMoveValid(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source) override;
  // True, and nothing moves.
  Boolean moveObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after = nullptr) override;
  // The object itself; nothing is copied.
  ICnrObj *copyObjectTo(ICnrObj *object, ICnrObj *newParent, ICnrCtl *source, ICnrObj *after = nullptr) override;
};
