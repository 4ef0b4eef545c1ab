#pragma once

// ASetupWindowF: the last page of a repository on a local or network drive:
// its directories for books and indexes, one per line, and its shelves
// directory, each of which may be chosen with a directory dialog.

#include "librarian/asetupdirectorywindow.h"

class IPushButton;

class ASetupWindowF : public ASetupDirectoryWindow {
public:
  enum ControlOffset : unsigned long {
    booksLabelId = 1,
    booksListId = 2,
    shelvesLabelId = 3,
    shelvesFieldId = 4,
    browseBooksId = 5,
    browseShelvesId = 6,
    buttonRowId = 7,
    backId = 8,
    finishId = 9,
    cancelButtonId = 10,
    helpId = 11,
    booksExplanationId = 16,
    shelvesExplanationId = 17,
    flyOverId = 23,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;

  ASetupWindowF(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);

  static const char *defaultTitle() { return "Setup - Repository Definitions for PC Settings"; }

  void pushButtonBrowseSoftcopy();
  void pushButtonBrowseCatalog();

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  void makeConnections() override;

private:
  IPushButton *browseBooks_;
  IPushButton *browseShelves_;
};
