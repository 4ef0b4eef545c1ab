/*
 * Runs one in-place cell edit at a time, from opening the field to reporting how it ended.
 * startEdit records the key and window state before the view opens the field, editorMade picks
 * them up once the field exists, and editorCommitted holds the text. The field's destruction is
 * the one place that clears this state and posts the outcome to the owner thread.
 */
#include "platform/ui/icnrview.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"

namespace kvt::ui {

bool CnrView::startEdit(ICnrObj *key, int column, const std::shared_ptr<WindowState> &editState)
{
  catchUp();
  if (editor_)
    return false;
  QModelIndex index = model_->indexOf(key, column);
  CnrTreeView *view = viewFor(column);
  if (!index.isValid() || view->isColumnHidden(column))
    return false;
  // Set before openEditor, since editorMade reads the key and state while the field is being made.
  editKey_ = key;
  editState_ = editState;
  editCommitted_ = false;
  model_->setEditable(key, column);
  view->scrollTo(index);
  if (view->openEditor(index)) {
    // Watched only now, after the view put its delegate's key filter on the
    // field: the owner thread's keyboard handlers see keys first.
    if (editor_ && editState_)
      watchWidget(editState_, editor_);
    return true;
  }
  // A refused open must take back the editable mark and the key, or the cell would stay editable
  // with no field.
  model_->setEditable(nullptr, -1);
  editKey_ = nullptr;
  editState_.reset();
  return false;
}

void CnrView::closeEdit()
{
  if (!editor_)
    return;
  for (CnrTreeView *view : {left_, right_})
    if (view->isAncestorOf(editor_))
      view->finishEditor(editor_, true);
}

void CnrView::editorMade(QWidget *editor)
{
  editor_ = editor;
  ICnrObj *key = editKey_;
  if (editState_) {
    editState_->widget = editor;
    editState_->childArea = editor;
  }
  // The outcome is copied out before the members are reset, so the posted call depends on nothing
  // that a next edit may overwrite.
  connect(editor, &QObject::destroyed, this, [this, key] {
    bool stored = editCommitted_;
    IString text = fromQt(editText_);
    editCommitted_ = false;
    editText_.clear();
    editKey_ = nullptr;
    editState_.reset();
    model_->setEditable(nullptr, -1);
    postToOwner(shared_->state, [key, stored, text](IWindow &window) {
      cnrAccess().endEdit(window, key, stored, text);
    });
  });
  postToOwner(shared_->state,
              [key](IWindow &window) { cnrAccess().beginEdit(window, key); });
}

void CnrView::editorCommitted(const QString &text)
{
  // Without this call before the field is destroyed, endEdit gets false and an empty text.
  editCommitted_ = true;
  editText_ = text;
}

} // namespace kvt::ui
