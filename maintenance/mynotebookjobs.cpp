// The notebook's side of its jobs: each starts its unit (NotebookDelete,
// CatalogAnalysis, ShelfExclusion, TitleEdit, ShelfTransfer) once
// RecordJobs lets it, answers the unit's questions with message boxes, and
// shows its end report; records that left the catalogue leave the pages
// here. The units' map is in docs/maintenance.md.
#include "maintenance/mynotebook.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/texts.h"
#include "maintenance/cataloganalysis.h"
#include "maintenance/maintenancewindows.h"
#include "maintenance/notebookdelete.h"
#include "maintenance/shelfedit.h"
#include "maintenance/shelftransfer.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imessagebox.h"
#include "repository/acatalog.h"
#include "repository/acataloggroupobject.h"

void MyNoteBook::updateReplacedBy()
{
  if (!analysis_ || analysis_->begin() != kvt::maintenance::Job::none) return;
  for (unsigned long item : recordItems) menuBar_->disableItem(item);
  beginFlashing();
  setStatus("Updating the ReplacedBy Column ...");
  replacedByThread_.start(this, &MyNoteBook::analyzeCatalog);
}

void MyNoteBook::analyzeCatalog()
{
  const kvt::maintenance::CatalogAnalysis::EndReport report = analysis_->run(this);
  if (report.progress.total > 0 || report.done) {
    std::lock_guard<std::mutex> lock(progressMutex_);
    analysisProgress_ = report.progress;
  }
  // Without a progress window in between, the focus stays with the notebook.
  if (report.done && !report.progress.shown) setFocus();
  postEvent(IWindow::commandEvent, IEventParameter1(analysisEnded));
}

void MyNoteBook::analysisEnd()
{
  replacedByThread_.waitFor();
  analysis_->finish(kvt::maintenance::CatalogAnalysis::Marks::apply);
  refreshPages();
  enableMenuItems();
  endFlashing();
  setStatus("");
  if (!analysisTraced_) traceToProfile(IString("Analyzing catalog complete\r\n"));
  analysisTraced_ = true;
  ++analysesEnded_;
}

void MyNoteBook::stopAnalysis()
{
  if (!analysis_) return;
  analysis_->requestStop();
  replacedByThread_.waitFor();
  // Marks of a completed run that the window never applied are dropped.
  analysis_->finish(kvt::maintenance::CatalogAnalysis::Marks::drop);
}

bool MyNoteBook::startDelete()
{
  if (missingPageShown_ || !jobs_ || jobs_->begin(kvt::maintenance::Job::notebookDelete) != kvt::maintenance::Job::none)
    return false;
  deleteContainer_ = currentContainer_;
  for (unsigned long item : recordItems) menuBar_->disableItem(item);
  deleteThread_.start(this, &MyNoteBook::deleteProcess);
  return true;
}

void MyNoteBook::deleteProcess()
{
  // From its first question to its end this delete holds the records it
  // chose: a Files View's delete meanwhile is refused, and this one is
  // refused while a Files View's waits on its questions.
  if (!jobs_->holdDeleteGate()) {
    deleteRunningMessage();
    popUpMenuShown_ = 0;
    postEvent(IWindow::commandEvent, IEventParameter1(deleteAbandoned));
    return;
  }
  const bool deleted = deleteSelectedObjects(deleteContainer_) == 1;
  if (deleted) refreshPages();
  jobs_->releaseDeleteGate();
  popUpMenuShown_ = 0;
  if (deleted) {
    traceToProfile(IString("Delete Process Completed.\r\n"));
    postEvent(IWindow::commandEvent, IEventParameter1(deleteEnded));
  } else {
    postEvent(IWindow::commandEvent, IEventParameter1(deleteAbandoned));
  }
}

namespace {

// The notebook's answers to a delete's questions: message boxes owned by
// the notebook, shown on the delete thread.
class NotebookDeleteQuestions : public kvt::maintenance::NotebookDelete::Questions {
public:
  NotebookDeleteQuestions(MyNoteBook &notebook, std::function<void()> afterConfirmation,
                          std::function<void()> deleting)
      : notebook_(notebook), box_(&notebook), afterConfirmation_(std::move(afterConfirmation)),
        deleting_(std::move(deleting))
  {
  }
  void nothingSelected() override { showErrorMessage(&notebook_, "%s", getResourceString(3033).str().c_str()); }
  bool confirm() override
  {
    if (box_.show(getResourceString(3031), IMessageBox::yesNoButton | IMessageBox::warningIcon) != IMessageBox::yes)
      return false;
    if (afterConfirmation_) afterConfirmation_();
    return true;
  }
  kvt::maintenance::NotebookDelete::ShelfAnswer shelfFiles(const IString &question) override
  {
    const auto answer = kvt::maintenance::askShelfDelete(box_, question);
    if (answer != kvt::maintenance::NotebookDelete::ShelfAnswer::cancel && afterConfirmation_) afterConfirmation_();
    return answer;
  }
  bool referencedFiles() override
  {
    return box_.show("Files still used in shelves (that is, the reference count is greater than 0) will not be "
                     "deleted.",
                     IMessageBox::okCancelButton | IMessageBox::warningIcon) == IMessageBox::ok;
  }
  void deleting() override { deleting_(); }
  void report(const IString &text) { box_.show(text, IMessageBox::okButton | IMessageBox::informationIcon); }

private:
  MyNoteBook &notebook_;
  IMessageBox box_;
  std::function<void()> afterConfirmation_;
  std::function<void()> deleting_;
};

}  // namespace

int MyNoteBook::deleteSelectedObjects(ICnrCtl *container)
{
  using kvt::maintenance::NotebookDelete;
  // The page is the one the delete started on; the records are those
  // chosen there now, while the user confirms.
  const bool walkSelected = !popUpMenuShown_ || (currentRow_ && container->isSelected(currentRow_));
  NotebookDelete job(*catalog_, container == shelvesContainer_ ? NotebookDelete::Page::shelves
                                                               : NotebookDelete::Page::files,
                     NotebookDelete::chosenRecords(*container, walkSelected));
  NotebookDeleteQuestions questions(*this, deleteHoldForTests_, [this] {
    if (!deleteFlashing_.exchange(true)) {
      beginFlashing();
      traceToProfile(IString("Delete Process Started.\r\n"));
      setStatus("Deleting selected objects ...");
    }
  });
  if (job.run(questions) != 1) return 0;
  const std::vector<ACatalogBaseObject *> deleted = job.takeDeleted();
  forgetRecords(deleted);
  for (ACatalogBaseObject *record : deleted) delete record;
  questions.report(job.endReport());
  return 1;
}

void MyNoteBook::forgetRecords(const std::vector<ACatalogBaseObject *> &records)
{
  kvt::maintenance::forgetRecords(*catalog_, records);
  // A row whose record went has none now.
  if (!recordOf(currentRow_)) currentRow_ = nullptr;
}

void MyNoteBook::deleteRunningMessage()
{
  showErrorMessage(this, "%s", "Delete Process is still running");
}

void MyNoteBook::excludeFromShelf()
{
  if (!catalog_ || !missingPageShown_ || recordsBusy()) return;
  const std::vector<ACatalogBaseObject *> objects = commandObjects(missingContainer_);
  if (objects.empty()) {
    showErrorMessage(this, "%s", "Select at least one item for this operation");
    return;
  }
  // An earlier edit's send may still put its edit back.
  if (sendsRunning() > 0) {
    ftpRunningMessage();
    return;
  }
  // What it acts on is fixed before the question lets other windows run.
  auto job = std::make_shared<kvt::maintenance::ShelfExclusion>(*catalog_, *jobs_, *transfer_, objects);
  IMessageBox box(this);
  if (box.show("The missing file will be removed from its shelf.\nIf this file is added later, the related shelf\n"
               "must be added also.",
               IMessageBox::yesNoButton | IMessageBox::warningIcon) == IMessageBox::no)
    return;
  const kvt::maintenance::ShelfEditReport report = job->run();
  if (!showEditReport(report)) return;
  // The records leave the pages now; the job frees them once its send has
  // ended, unless a refused send brings them back.
  forgetRecords(job->excluded());
  updateObjectCount();
  startSend(report.shelves, job);
  popUpMenuShown_ = 0;
}

bool MyNoteBook::showEditReport(const kvt::maintenance::ShelfEditReport &report)
{
  for (const std::string &note : report.notes) showErrorMessage(this, "%s", note.c_str());
  if (report.refusedBy != kvt::maintenance::Job::none) {
    showErrorMessage(this, "%s", kvt::maintenance::RecordJobs::refusalText(report.refusedBy));
    return false;
  }
  if (!report.failure.empty()) {
    showErrorMessage(this, "%s", report.failure.c_str());
    return false;
  }
  return true;
}

void MyNoteBook::editTitle()
{
  if (!catalog_ || !shelvesPageShown_ || titleEditRunning_ || recordsBusy()) return;
  const std::vector<ICnrObj *> rows = commandRows(shelvesContainer_);
  if (rows.empty()) {
    showErrorMessage(this, "%s", "Select at least one item for this operation");
    return;
  }
  // An earlier edit's send may still put its edit back.
  if (sendsRunning() > 0) {
    ftpRunningMessage();
    return;
  }
  ICnrObj *chosen = nullptr;
  ICnrObj *cursored = shelvesContainer_->cursoredObject();
  for (ICnrObj *row : rows) {
    if (!chosen && row == cursored && shelvesContainer_->isSelected(row)) chosen = row;
    else shelvesContainer_->setSelected(row, false);
  }
  if (!chosen) {
    chosen = popUpMenuShown_ && currentRow_ ? currentRow_ : rows.front();
    shelvesContainer_->setSelected(chosen);
  }
  auto *shelf = recordAs<ACatalogGroupObject>(chosen);
  if (!shelf) return;
  titleEditRunning_ = true;
  currentRow_ = chosen;
  titleEdit_ = std::make_unique<kvt::maintenance::TitleEdit>(*catalog_, *shelf);
  chosen->enableDataUpdate();
  shelvesColumns_[0]->enableDataUpdate();
  shelf->setEditConfirmed(0);
  shelvesContainer_->editObject(chosen, shelvesColumns_[0]);
  popUpMenuShown_ = 0;
}

bool MyNoteBook::beginEdit(ICnrEditEvent &event)
{
  editField_ = event.editWindow();
  if (editField_) IKeyboardHandler::handleEventsFor(editField_);
  return false;
}

bool MyNoteBook::endEdit(ICnrEditEvent &)
{
  titleEditRunning_ = false;
  if (editField_) IKeyboardHandler::stopHandlingEventsFor(editField_);
  editField_ = nullptr;
  const std::shared_ptr<kvt::maintenance::TitleEdit> edit(std::move(titleEdit_));
  if (!edit) return false;
  const kvt::maintenance::ShelfEditReport report = edit->finish(*jobs_, *transfer_);
  refreshPages();
  if (showEditReport(report) && !report.shelves.empty()) startSend(report.shelves, edit);
  return false;
}

void MyNoteBook::startSend(const std::vector<ACatalogGroupObject *> &shelves,
                           std::shared_ptr<kvt::maintenance::SentEdit> edit)
{
  std::vector<std::string> failures;
  const std::vector<kvt::maintenance::ShelfTransfer::Shelf> work = transfer_->sendList(shelves, &failures);
  for (const std::string &failure : failures) showErrorMessage(this, "%s", failure.c_str());
  if (work.empty()) return;
  jobs_->begin(kvt::maintenance::Job::shelfSend);
  menuBar_->disableItem(deleteId);
  std::erase_if(sendThreads_, [](IThread &t) { return !t.isStarted(); });
  sendThreads_.emplace_back();
  const unsigned long turn = transfer_->queue();
  sendThreads_.back().start([this, work, turn, edit]() mutable {
    const kvt::maintenance::ShelfTransfer::SendReport report = transfer_->send(turn, work);
    for (const std::string &failure : report.failures) showErrorMessage(this, "%s", failure.c_str());
    if (!report.unsent.empty()) {
      // The send is part of the edit: what did not arrive is put back
      // (records, pages, cached copies, catalogue) before the box says so.
      kvt::maintenance::SendPutBack back;
      if (edit) back = edit->sendRefused(report.unsent);
      showPutBack(back.back);
      std::string text = kvt::maintenance::ShelfTransfer::unsentText(report);
      if (!back.said.empty()) text += "\n" + back.said;
      showErrorMessage(this, "%s", text.c_str());
    }
    // The edit ends with its send: an exclusion frees what it took out.
    edit.reset();
    postEvent(IWindow::commandEvent, IEventParameter1(sendEnded));
  });
}

void MyNoteBook::showPutBack(const std::vector<ACatalogBaseObject *> &records)
{
  if (!records.empty()) {
    // Under the record mutex, as fillPage: only records the catalogue
    // still holds get rows (a Files View's delete may have taken one since).
    std::lock_guard<std::recursive_mutex> lock(catalog_->recordMutex());
    std::unordered_set<const ACatalogBaseObject *> held;
    if (ACatalogFileObjectsSet *set = catalog_->fileObjectsSet()) {
      ACatalogFileObjectsSet::Cursor c(*set);
      for (c.setToFirst(); c.isValid(); c.setToNext()) held.insert(c.element());
    }
    std::vector<ACatalogBaseObject *> back;
    for (ACatalogBaseObject *record : records)
      if (held.count(record)) back.push_back(record);
    // A page not yet filled gets them from the catalogue when turned to.
    if (missingFilled_ && !back.empty()) missingContainer_->addObjects(rows_.rowsFor(back));
    sendPutBack_ = true;
  }
  refreshPages();
}

void MyNoteBook::ftpRunningMessage()
{
  showErrorMessage(this, "%s", "Ftp Process is still running for Edit Title/Exclude from Shelf operation");
}
