#pragma once

// ASetupDirectoryWindow: what the two last pages of a host or drive
// repository share: a list of directories for books and indexes and one
// directory for shelves, brought into the page's normal form when a field
// loses the focus and kept in the page's own pair of the working copy.
// Finish marks the catalogue invalid when either differs from the stored
// directories and asks before the catalogue is erased.

#include "librarian/arepositorysetupwindow.h"

class IEntryField;
class IMultiLineEdit;
class IStaticText;

class ASetupDirectoryWindow : public ARepositorySetupWindow {
public:
  using ARepositorySetupWindow::ARepositorySetupWindow;

  ASetupDirectoryWindow &prepareWindow() override;
  void pushButtonNext() override;

protected:
  // The page's pair of the working copy and its normal form of a line.
  virtual IString booksText() const = 0;
  virtual IString shelvesText() const = 0;
  virtual void setBooksText(const IString &text) = 0;
  virtual void setShelvesText(const IString &text) = 0;
  virtual IString normalForm(const IString &line) const = 0;
  // Whether the directories are this system's (a PC repository used
  // directly): Next then offers to create the missing ones.
  virtual bool directoriesAreLocal() const { return false; }

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  // The texts both pages give their labels and explanations, and the
  // fields' limits; the fields must exist.
  void setUpDirectoryTexts(IStaticText &booksLabel, IStaticText &shelvesLabel, IStaticText &booksExplanation,
                           IStaticText &shelvesExplanation);
  void storeBooks();
  void storeShelves();

  IMultiLineEdit *booksList_ = nullptr;
  IEntryField *shelvesField_ = nullptr;

private:
  // Asks once whether to create the missing directories; false (a
  // directory that could not be created) keeps the page open.
  bool offerToCreateDirectories();
};
