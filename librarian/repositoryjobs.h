#pragma once

// The librarian's four repository jobs. Each runs on a job thread of its
// own, shows its windows there and ends by posting a command event to the
// librarian's window: 1027 after create, install and maintain, 1028 after a
// completed set-up, 1029 after one that did not complete. runJob makes sure
// exactly one event is posted on every way out, an exception or an exit of
// the thread included.

#include <functional>
#include <memory>

class ARepository;
class ASetupCatalogEraser;
class IWindow;

namespace kvt::librarian {

// An owner of set-up jobs that erases, once it has written the changed
// definition, the catalogue that a set-up made invalid. The job hands it
// the wizard's eraser, which holds the catalogue lock, before it posts
// 1028; an owner that is not one gets none, and nothing is erased.
class SetupJobOwner {
public:
  virtual void adoptCatalogEraser(std::unique_ptr<ASetupCatalogEraser> eraser) = 0;

protected:
  ~SetupJobOwner() = default;
};

enum class JobKind { create, install, maintain, setup };
using Job = std::function<void(ARepository *, IWindow *)>;

// The operation each kind runs (the functions below); tests set their own.
Job &jobFor(JobKind kind);
void resetJobs();

// Runs kind's job on the calling thread; when the job leaves without having
// posted, posts 1027 (1029 for a set-up).
void runJob(JobKind kind, ARepository *repository, IWindow *owner);
// Posts command event id to owner without waiting; counts as the calling
// job's completion.
void postOwnerEvent(IWindow *owner, unsigned long id);

// The jobs. repository is null only for an installation without a managed
// repository.
void createCatalog(ARepository *repository, IWindow *owner);
void installSoftcopy(ARepository *repository, IWindow *owner);
void maintainCatalog(ARepository *repository, IWindow *owner);
void setupRepository(ARepository *repository, IWindow *owner);

} // namespace kvt::librarian
