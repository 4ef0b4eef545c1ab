// Filling the four item views from the package that the descriptor read.
#include <memory>
#include <vector>

#include "descriptor/adescriptor.h"
#include "descriptor/descriptorservices.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/prodobject.h"
#include "platform/ui/icnrctl.h"
#include "receiver/amainwindow.h"
#include "receiver/changestatus.h"
#include "repository/acatalog.h"
#include "repository/acatalogobjectssets.h"
#include "repository/arepository.h"
#include "repository/mexceptionfile.h"
#include "transfer/adescriptorpointer.h"

namespace {

// Shows the progress of the fill from 10 steps on, updating every 30th
// step.
class FillProgress {
public:
  FillProgress(int total, const IString &stepText)
      : text_("Step " + stepText + "  Adding the item lists to the windows...")
  {
    // Short fills get no reporter, and step then returns at once. With ElmCnt 3 and PrdCnt 1 the
    // total is 2 * 4 = 8 and no progress window opens; with ElmCnt 4 it is 10 and one does.
    if (total >= 10) reporter_ = kvt::descriptor::openProgress(total, 0);
  }
  // Closes the window on any exit from the fill, an exception that unwinds the stack included.
  ~FillProgress()
  {
    if (reporter_) reporter_->closeProgressWindow();
  }
  void step()
  {
    if (!reporter_) return;
    // The text changes at steps 30, 60, 90 and so on, so that a long table does not cause an
    // update for each slot.
    if (++count_ % 30 == 0) reporter_->updateIndicatorText(text_, count_);
  }

private:
  IString text_;
  int count_ = 0;
  std::unique_ptr<kvt::descriptor::ProgressReporter> reporter_;
};

// What the statuses are decided against under library management.
struct StatusSources {
  std::unique_ptr<MExceptionFile> exceptions;
  // Points into the set held by exceptions, so it is valid only as long as that object lives.
  const ListObjectSet *exceptionSet = nullptr;
  ACatalogFileObjectsSet emptyFiles;
  ACatalogGroupObjectsSet emptyShelves;
  // Both pointers start at the empty sets of this same object, so lookups work without a catalog.
  // Moving the struct would leave them pointing into the old one; pass it by reference.
  const ACatalogFileObjectsSet *files = &emptyFiles;
  const ACatalogGroupObjectsSet *shelves = &emptyShelves;
};

void prepareStatusSources(StatusSources &sources)
{
  // Called under library management alone, which is why vaskProfile is used without a null check.
  sources.exceptions = std::make_unique<MExceptionFile>(" ");
  if (vaskProfile->usingInternet()) {
    sources.exceptionSet = sources.exceptions->fileListSet();
  } else {
    sources.exceptions->read();
    sources.exceptions->combine();
    sources.exceptionSet = sources.exceptions->exceptionFileSet();
  }
  ARepository *repository = vaskProfile->repository();
  ACatalog *catalog = repository ? repository->catalog() : nullptr;
  // Without a catalog the empty sets stay in use, while the exception set is already in place.
  if (!catalog) return;
  // The key is changed before the sets are requested below; a set that comes back null leaves the
  // empty one in use.
  catalog->changeKey(ACatalog::stubKey);
  if (catalog->fileObjectsSet()) sources.files = catalog->fileObjectsSet();
  if (catalog->groupObjectsSet()) sources.shelves = catalog->groupObjectsSet();
}

} // namespace

void AMainWindow::fillContainers(ICnrCtl *products, ICnrCtl *shelves, ICnrCtl *files, ICnrCtl *tree)
{
  if (!aDescriptor) return;
  ADescriptor &d = *aDescriptor;
  const bool managed = vaskProfile && vaskProfile->usingLibraryManagement();
  const int total = managed ? 5998 : 2 * (d.ElmCnt + d.PrdCnt);
  FillProgress progress(total, d.stepText());
  StatusSources sources;
  if (managed) prepareStatusSources(sources);

  if (!managed) {
    std::vector<ICnrObj *> batch;
    // Table entries count from 1, so PrdCnt itself is included; the table size bounds the loop
    // should the count be larger. Empty slots are skipped.
    for (int i = 1; i <= d.PrdCnt && i < ADescriptor::productTableSize; ++i) {
      progress.step();
      if (d.prdTable[i]) batch.push_back(d.prdTable[i]);
    }
    products->addObjects(batch);
  }
  {
    std::vector<ICnrObj *> batch;
    for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
      progress.step();
      groupObject *shelf = d.grpTable[i];
      if (!shelf) continue;
      // The new status is worked out from the name and the status so far, and is set on the
      // table's own object, not on a copy.
      if (managed)
        shelf->setChgStat(shelfChangeStatus(shelf->groupName(), shelf->chgStat(), *sources.shelves, sources.exceptionSet));
      batch.push_back(shelf);
    }
    shelves->addObjects(batch);
  }
  {
    std::vector<ICnrObj *> batch;
    for (int i = 1; i < ADescriptor::fileTableSize; ++i) {
      progress.step();
      fileObject *file = d.elmTable[i];
      if (!file) continue;
      // Unlike shelves, files are decided without the exception set.
      if (managed) file->setChgStat(fileChangeStatus(file->fileName(), file->chgStat(), *sources.files));
      batch.push_back(file);
    }
    files->addObjects(batch);
  }
  if (!managed) {
    for (int i = 1; i <= d.PrdCnt && i < ADescriptor::productTableSize; ++i) {
      progress.step();
      prodObject *product = d.prdTable[i];
      if (!product) continue;
      tree->addObject(product);
      for (unsigned long s = 1; s <= product->shelfList.numberOfElements(); ++s) {
        groupObject *shelf = product->shelfList.elementAtPosition(s).bksptr();
        if (!shelf) continue;
        groupObject *parent = shelf;
        // An object takes one place in the tree. If a shelf belongs to two products, the first
        // gets the shelf itself and the second a copy, recorded in treeCopies_ so that the
        // destructor can free it.
        if (tree->containsObject(shelf)) {
          parent = new groupObject(*shelf);
          treeCopies_.push_back(parent);
        }
        // The shelf goes in before its files, since addObjects below names it as their parent;
        // that is the copy where one was made.
        tree->addObject(parent, product);
        std::vector<ICnrObj *> children;
        for (unsigned long f = 1; f <= parent->fileList.numberOfElements(); ++f) {
          fileObject *file = parent->fileList.elementAtPosition(f).fileptr();
          if (!file) continue;
          // Files follow the same rule: one that already stands under another shelf is copied
          // before it joins this batch.
          if (tree->containsObject(file)) {
            auto *copy = new fileObject(*file);
            treeCopies_.push_back(copy);
            file = copy;
          }
          children.push_back(file);
        }
        tree->addObjects(children, parent);
      }
    }
  }
}
