// The install job as the librarian starts it, driven offscreen on a job
// thread of its own: a PC repository defined through the repository list
// file, the run's profile installing into it under library management,
// every object of the active view transferred, the view closed once the
// transfer has ended; and the create job after it.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "librarian/repositoryjobs.h"
#include "platform/os/ithread.h"
#include "receiver/avaskcontainer.h"
#include "receiver/avaskwindow.h"
#include "receiver/receiverglobals.h"
#include "receiver/receivertestsupport.h"
#include "receiver/views/aprocesslistwindow.h"
#include "repository/cachefill.h"
#include "repository/acatalog.h"
#include "repository/arepository.h"
#include "repository/arepositorylistfile.h"
#include "repository/repositorytestsupport.h"
#include "support/deadline.h"

namespace kvt::test {

class InstallJobTest : public receivertest::ReceiverTest {
protected:
  // The definition as the list file holds it after the add, read again.
  ARepository *define(ARepository &definition)
  {
    ARepositoryListFile file{AVaskDirectory(work().string())};
    EXPECT_EQ(file.applyChange(ARepositoryListFile::Change::add, &definition, list_), 0);
    EXPECT_EQ(file.readRepositories(list_), 0);
    EXPECT_EQ(list_.size(), 1u);
    return list_.empty() ? nullptr : list_.front().get();
  }

  // A PC repository of these directories defined through the list file,
  // and the run's profile installing into it under library management.
  ARepository *definePc(const std::filesystem::path &books, const std::filesystem::path &shelves,
                        const char *title = "Sample")
  {
    ARepository definition;
    kvt::test::describeLocal(definition, title, IString(books.string()), IString(shelves.string()));
    ARepository *repository = define(definition);
    if (!repository) return nullptr;
    AProfileObject &p = makeProfile();
    p.setUsingLibraryManagement(1);
    p.setActiveView(1);
    p.setRepository(repository);
    return repository;
  }

  // A value read on the job's thread while the receiver's loop runs there.
  template <class T> T onJobThread(const IThread &thread, std::function<T()> read)
  {
    auto result = std::make_shared<std::atomic<T>>(T());
    auto done = std::make_shared<std::atomic<bool>>(false);
    thread.postTask([=] {
      *result = read();
      *done = true;
    });
    EXPECT_TRUE(kvt::uitest::waitUntil([&] { return done->load(); }));
    return result->load();
  }

  static bool activeViewShown()
  {
    AVaskWindow *view = viewTable[vaskProfile->activeView()];
    return aProcessListWindow && aProcessListWindow->isVisible() && view && view->isVisible();
  }

  // Runs the install job as the librarian's window starts it: every object
  // of the active view into the Process List, the transfer command chosen,
  // the view closed once the list is empty again. chosen runs on the job's
  // thread once the list is filled, before the command.
  void install(ARepository *repository, unsigned long command, std::function<bool()> ended = {},
               std::function<void()> chosen = {})
  {
    // By default the transfer ends with every item installed, and so gone
    // from the Process List.
    if (!ended)
      ended = [] { return aProcessListWindow->container()->objectCount() == 0; };
    IThread thread([repository] { kvt::librarian::runJob(kvt::librarian::JobKind::install, repository, nullptr); },
                   true);
    if (!kvt::uitest::waitUntil([&] { return onJobThread<bool>(thread, activeViewShown); },
                                kvt::test::eventDeadlineMs)) {
      ADD_FAILURE() << "the receiver's views were not shown";
      EXPECT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
      return;
    }
    thread.postTask([command, chosen] {
      AVaskWindow *view = viewTable[vaskProfile->activeView()];
      ICnrCtl &objects = *view->container();
      for (ICnrObj *o : objects.objects()) objects.setSelected(o);
      aProcessListWindow->addSelected(&objects);
      if (chosen) chosen();
      aProcessListWindow->postEvent(IWindow::commandEvent, IEventParameter1(command));
    });
    EXPECT_TRUE(kvt::uitest::waitUntil([&] {
      return onJobThread<bool>(thread, [&] { return activeViewShown() && ended(); });
    }, kvt::test::eventDeadlineMs)) << "the transfer did not end as expected";
    IWindow *view =
        onJobThread<IWindow *>(thread, [] { return static_cast<IWindow *>(viewTable[vaskProfile->activeView()]); });
    kvt::uitest::pressCloseBox(*view);
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
  }

  void createCatalog(ARepository *repository)
  {
    IThread thread([repository] { kvt::librarian::runJob(kvt::librarian::JobKind::create, repository, nullptr); },
                   true);
    ASSERT_TRUE(thread.waitFor(kvt::test::eventDeadlineMs));
    kvt::catalog::waitForCacheFills();
  }

  ~InstallJobTest() override
  {
    // The receiver keeps its last package after the job.
    if (!packageObject) delete package;
    package = nullptr;
    if (vaskProfile) vaskProfile->setRepository(nullptr);
    for (auto &definition : list_) {
      delete definition->catalog();
      definition->setCatalog(nullptr);
    }
  }

  ARepositoryListFile::List list_;
};

} // namespace kvt::test
