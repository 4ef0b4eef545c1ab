// The set-up wizard run as the librarian's set-up job runs it: on a thread
// of its own, while the test acts on its pages from the primary thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/windowtestsupport.h"
#include "librarian/arepositorysetup.h"
#include "librarian/asetupcatalogeraser.h"
#include "platform/ui/iwindow.h"
#include "platform/ui/uitest.h"
#include "repository/arepository.h"
#include "repository/repositorytestsupport.h"

namespace kvt::test {

class WizardTest : public ::testing::Test {
protected:
  static constexpr unsigned long pageId = ARepositorySetup::pageId;

  ~WizardTest() override
  {
    // A test that failed half way cancels what is still shown.
    if (worker_ && !done_)
      if (IWindow *page = kvt::uitest::shownTopLevel(pageId, 1000)) kvt::uitest::pressCloseBox(*page);
  }

  // A definition of the given kind in the profile's work directory.
  std::unique_ptr<ARepository> definition(ARepository::accessMethodEnum access, ARepository::hostTypeEnum type,
                                          const char *title = "Main", bool isNew = false)
  {
    auto r = std::make_unique<ARepository>();
    r->setAccessMethod(access);
    r->setHostType(type);
    r->setTitle(title);
    r->setNewRepository(isNew);
    r->setCatalogValid(1);
    return r;
  }

  void start(ARepository *repository)
  {
    done_ = false;
    repository_ = repository;
    worker_ = std::make_unique<Worker>([this] {
      repository_->setSetupComplete(false);
      ARepositorySetup setup(repository_);
      eraser_ = setup.takeCatalogEraser();
      done_ = true;
    });
  }
  // The shown page with this title, once it is the one shown.
  IWindow *page(const char *title)
  {
    IWindow *shown = nullptr;
    kvt::uitest::waitUntil([&] {
      shown = kvt::uitest::shownTopLevel(pageId, 0);
      return shown && shown->text() == title;
    });
    EXPECT_TRUE(shown && shown->text() == title) << "expected page: " << title;
    return shown && shown->text() == title ? shown : nullptr;
  }
  IWindow *control(IWindow *page, unsigned long offset)
  {
    return page ? kvt::uitest::control(*page, pageId + offset) : nullptr;
  }
  // A page is disabled while one of its message boxes is open: the click
  // waits until the button can take it.
  void click(IWindow *page, unsigned long offset)
  {
    IWindow *button = control(page, offset);
    kvt::uitest::waitUntil([&] { return kvt::uitest::isEnabledOnScreen(*button); });
    kvt::uitest::click(*button);
  }
  void type(IWindow *page, unsigned long offset, const IString &text)
  {
    IWindow *field = control(page, offset);
    kvt::uitest::waitUntil([&] { return kvt::uitest::isEnabledOnScreen(*field); });
    kvt::uitest::typeText(*field, text);
  }
  void setText(IWindow *page, unsigned long offset, const IString &text) { control(page, offset)->setText(text); }
  IString text(IWindow *page, unsigned long offset) { return control(page, offset)->text(); }
  // The wizard's thread has done everything queued so far.
  bool settle(IWindow *page) { return page && drainOwner(*page); }
  // The wizard ended; its thread was joined.
  bool ended() { return worker_->join() && done_; }
  bool isRunning() { return !done_; }

  RepositoryProfile profile_;
  ARepository *repository_ = nullptr;
  // What the wizard left to erase after its Finish, as the set-up job
  // hands it to the librarian.
  std::unique_ptr<ASetupCatalogEraser> eraser_;
  std::unique_ptr<Worker> worker_;
  std::atomic<bool> done_{false};
};

} // namespace kvt::test
