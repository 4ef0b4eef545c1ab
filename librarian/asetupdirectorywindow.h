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
  // What differs between the pages: their pair of the working copy, their
  // normal form of a line, and whether the directories are this system's
  // (a PC repository used directly): Next then offers to create the
  // missing ones.
  struct Directories {
    IString (ARepositoryIntermediateSettings::*books)() const;
    IString (ARepositoryIntermediateSettings::*shelves)() const;
    void (ARepositoryIntermediateSettings::*setBooks)(const IString &);
    void (ARepositoryIntermediateSettings::*setShelves)(const IString &);
    IString (*normalForm)(const IString &line);
    bool local;
  };

  ASetupDirectoryWindow(ARepositoryIntermediateSettings *repositoryLocal, unsigned long id, IWindow *parent,
                        IWindow *owner, const IRectangle &rect, const IFrameWindow::Style &style, const char *title,
                        const INotificationId &next, const INotificationId &previous, const Directories &directories);
  ~ASetupDirectoryWindow() override;

  ASetupDirectoryWindow &prepareWindow() override;
  void pushButtonNext() override;

protected:
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;
  // Observes the lists and fields the page made.
  void makeConnections() override;
  // The texts both pages give their labels and explanations, and the
  // fields' limits; the controls must exist.
  void setUpDirectoryTexts();
  void storeBooks();
  void storeShelves();
  IString normalForm(const IString &line) const { return directories_.normalForm(line); }

  IStaticText *booksLabel_ = nullptr;
  IStaticText *shelvesLabel_ = nullptr;
  IStaticText *booksExplanation_ = nullptr;
  IStaticText *shelvesExplanation_ = nullptr;
  IMultiLineEdit *booksList_ = nullptr;
  IEntryField *shelvesField_ = nullptr;

private:
  IString booksText() const;
  IString shelvesText() const;
  void setBooksText(const IString &text);
  void setShelvesText(const IString &text);

  const Directories directories_;

  // Asks once whether to create the missing directories; false (a
  // directory that could not be created) keeps the page open.
  bool offerToCreateDirectories();
};
