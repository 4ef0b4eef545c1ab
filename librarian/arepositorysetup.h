#pragma once

// ARepositorySetup: the repository set-up wizard for one definition. The
// constructor builds the pages, shows the first and runs the calling
// thread's messages until the wizard has ended; the caller then reads the
// outcome from the definition's isSetupComplete().
//
// The pages edit a working copy (ARepositoryIntermediateSettings). Only
// the last page's Finish writes it into the definition (finishSetup); a
// Cancel, a close box or a stop request of the thread leaves the definition
// as it was. The wizard writes no list file and takes no list lock: the
// caller holds "Repository.lok" for the whole set-up and writes the list
// afterwards. Nor does it erase a catalogue that the set-up made invalid:
// the caller takes the eraser (takeCatalogEraser) and erases once the list
// is written.
//
// Pages and working copy belong to the controller and go with it.

#include <memory>

#include "platform/base/inotifier.h"
#include "platform/base/iobserver.h"

class ARepository;
class ARepositoryIntermediateSettings;
class ARepositorySetupWindow;
class ASetupCatalogEraser;
class ASetupWindowA;
class ASetupWindowB;
class ASetupWindowC;
class ASetupWindowD;
class ASetupWindowE;
class ASetupWindowF;

class ARepositorySetup : public IObserver, public INotifier {
public:
  static constexpr unsigned long pageId = 15000;

  explicit ARepositorySetup(ARepository *repository);
  ~ARepositorySetup() override;
  ARepositorySetup(const ARepositorySetup &) = delete;
  ARepositorySetup &operator=(const ARepositorySetup &) = delete;

  ARepository *repository() const { return repository_; }
  ARepositorySetup &setRepository(ARepository *repository);
  ARepositoryIntermediateSettings *repositoryLocal() const { return repositoryLocal_.get(); }
  // A new working copy of source, read into the wizard's own fields.
  ARepositorySetup &setRepositoryLocal(ARepository *source);

  void readRepositoryIntermediateSettings();
  void saveRepositoryIntermediateSettings();
  // Writes the working copy into the definition and marks the set-up
  // complete; a catalogue that no longer matches is left to the caller.
  void finishSetup();
  // After a Finish that made an existing catalogue invalid: the eraser of
  // that catalogue, holding its lock where the user agreed to the erase.
  // Null otherwise, and on every later call.
  std::unique_ptr<ASetupCatalogEraser> takeCatalogEraser();

  // Loads show, puts it where hide is, shows it and hides hide.
  void showPage(ARepositorySetupWindow *show, ARepositorySetupWindow *hide);
  void closePages();
  bool isEnded() const { return ended_; }

  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  void buildPages();
  void run();

  ARepository *repository_ = nullptr;
  std::unique_ptr<ARepositoryIntermediateSettings> repositoryLocal_;
  std::unique_ptr<ASetupCatalogEraser> eraser_;
  ASetupWindowA *pageA_ = nullptr;
  ASetupWindowB *pageB_ = nullptr;
  ASetupWindowD *pageD_ = nullptr;
  ASetupWindowE *pageE_ = nullptr;
  ASetupWindowF *pageF_ = nullptr;
  bool ended_ = false;
  bool eraseDue_ = false;
};
