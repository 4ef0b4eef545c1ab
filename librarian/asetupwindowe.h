#pragma once

// ASetupWindowE: the last page of a repository in Halden Quellix HFS
// directories reached by FTP: its directories for books and indexes, one
// per line, and its shelves directory, as paths of the host.

#include "librarian/asetupdirectorywindow.h"

class ASetupWindowE : public ASetupDirectoryWindow {
public:
  enum ControlOffset : unsigned long {
    booksLabelId = 1,
    booksListId = 2,
    shelvesLabelId = 3,
    shelvesFieldId = 4,
    buttonRowId = 7,
    backId = 8,
    finishId = 9,
    cancelButtonId = 10,
    helpId = 11,
    booksExplanationId = 14,
    shelvesExplanationId = 15,
    flyOverId = 23,
  };
  static const INotificationId nextId;
  static const INotificationId previousId;

  ASetupWindowE(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent, IWindow *owner,
                const IRectangle &rect, const IFrameWindow::Style &style, const char *title);

  static const char *defaultTitle() { return "Setup - Repository Definition for Quellix Settings"; }
};
