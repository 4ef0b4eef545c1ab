/*
 * Runs a modal file or directory choice from a suite thread while the dialog itself lives on the
 * Qt thread. The constructor disables the owner, posts a task that builds and shows a QFileDialog,
 * then processes this thread's messages until the answer is in. The two threads share one Outcome,
 * which the finished signal fills and the constructor reads last. A test hook, when set, answers
 * instead and no dialog is made.
 */
#include "platform/ui/ifiledialog.h"

#include "platform/os/ithread.h"
#include "platform/ui/internal/disabledowner.h"
#include "platform/ui/internal/nestedloop.h"
#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/testhooks.h"
#include "platform/ui/iwindow.h"

#include <QFileDialog>
#include <QGuiApplication>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// Held by shared_ptr on both sides, so a dialog that finishes after the constructor has returned
// still writes to live memory.
struct Outcome {
  std::atomic<bool> done{false};
  std::mutex mutex;
  bool accepted = false;
  QString path;
};

} // namespace

IFileDialog::IFileDialog(IWindow *owner, const Settings &settings) : fileName_(settings.fileName)
{
  if (auto hooks = kvt::ui::testHooks(); hooks && hooks->fileDialog) {
    kvt::ui::FileDialogShown shown{settings.title,           settings.fileName, IString(), false, settings.type,
                                   settings.initialDirectory, settings.filters};
    std::optional<IString> answer = hooks->fileDialog(shown);
    // A missing or empty answer counts as Cancel: pressedOK_ stays false and fileName_ keeps the
    // initial name.
    if (answer && !answer->isEmpty()) {
      pressedOK_ = true;
      fileName_ = *answer;
    }
    return;
  }

  std::optional<kvt::ui::DisabledOwner> disabledOwner(std::in_place, owner);
  std::optional<kvt::ui::NestedLoop> loop(std::in_place);
  auto outcome = std::make_shared<Outcome>();
  IThread me = IThread::current().createMessageQueue();
  Type type = settings.type;
  auto ownerState = owner ? owner->windowState() : nullptr;
  // Qt values are made on the Qt thread only.
  kvt::ui::post([=] {
    // The by-value capture copies settings itself, although it is a reference, so this task does
    // not depend on the caller's object.
    QString title = kvt::ui::toQt(settings.title), name = kvt::ui::toQt(settings.fileName),
            dir = kvt::ui::toQt(settings.initialDirectory);
    QStringList filters;
    // "Descriptor files" with "*.des" becomes "Descriptor files (*.des)", the form in which Qt
    // finds the patterns between the parentheses.
    for (const auto &[description, patterns] : settings.filters)
      filters << kvt::ui::toQt(description).trimmed() + QStringLiteral(" (") + kvt::ui::toQt(patterns).trimmed() +
                     QStringLiteral(")");
    auto *dialog = new QFileDialog(nullptr, title, dir);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, QGuiApplication::platformName() == "offscreen");
    switch (type) {
    case open:
      dialog->setFileMode(QFileDialog::AnyFile);
      dialog->setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case openExisting:
      dialog->setFileMode(QFileDialog::ExistingFile);
      dialog->setAcceptMode(QFileDialog::AcceptOpen);
      break;
    case save:
      dialog->setFileMode(QFileDialog::AnyFile);
      dialog->setAcceptMode(QFileDialog::AcceptSave);
      // Choosing an existing file to save returns its path without a question; asking about the
      // overwrite is left to the caller.
      dialog->setOption(QFileDialog::DontConfirmOverwrite);
      break;
    case directory:
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
      break;
    }
    if (!filters.isEmpty())
      dialog->setNameFilters(filters);
    if (!name.isEmpty())
      dialog->selectFile(name);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, outcome, me](int result) {
      {
        std::lock_guard lock(outcome->mutex);
        outcome->accepted = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
        if (outcome->accepted)
          outcome->path = dialog->selectedFiles().first();
      }
      // Posted to the waiting thread so that its loop wakes and tests the flag again. It comes
      // after the locked block, so accepted and path are complete once done is true.
      me.postTask([outcome] { outcome->done = true; });
    });
    dialog->setWindowModality(Qt::NonModal);
    QWidget *above = kvt::ui::boxOwner(ownerState);
    const bool ownerShown = ownerState && ownerState->widget && above == ownerState->widget->window();
    kvt::ui::keepAbove(dialog, above);
    kvt::ui::holdWhileOpen(dialog, above,
                           ownerShown ? kvt::ui::BoxGreys::ownerAndItsOwners : kvt::ui::BoxGreys::none);
    dialog->show();
  });
  IThread::current().processMsgsUntil([&] { return outcome->done.load(); });
  loop.reset();
  disabledOwner.reset();
  std::lock_guard lock(outcome->mutex);
  // If the loop ended before an answer came, done is still false and the object reads as after
  // Cancel.
  if (outcome->done && outcome->accepted) {
    pressedOK_ = true;
    fileName_ = kvt::ui::fromQt(outcome->path);
  }
}
