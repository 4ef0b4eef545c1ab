#pragma once
// AProcessListWindow: the basket of products, shelves and files that are to
// be transferred. The other views add to it and remove from it through its
// own operations; an object stands in it at most once (the very object,
// not its name). Its Copy and FTP commands start the transfer processes.
#include <memory>

#include "receiver/avaskwindow.h"
#include "receiver/processlistedits.h"
#include "transfer/processobject.h"

class ICnrCtl;
class copyObject;
class ftpObject;

class AProcessListWindow : public AVaskWindow, public AProcessListOwner, public kvt::receiver::ProcessListEdits {
public:
  enum class Transfer { copy, ftp };

  AProcessListWindow(IWindow *owner, unsigned long id, IWindow *parent, const IRectangle &framing,
                     const Style &style, const char *title);
  ~AProcessListWindow() override;
  static IRectangle defaultFramingSpec();
  static IString defaultTitle();

  // False when the object is listed already. With more false the list is
  // renumbered and redrawn at once.
  Boolean addObject(baseObject *object, Boolean more) override;
  // The source's selected objects that its filter shows; text 10003 when
  // none is selected. Renumbers once.
  Boolean addSelected(ICnrCtl *source) override;
  Boolean removeObject(baseObject *object, Boolean more) override;
  // The source's selected objects, hidden ones included.
  Boolean removeSelected(ICnrCtl *source) override;
  // The process options window before a transfer outside library
  // management; true when the user confirmed.
  virtual Boolean processOptions(Transfer transfer);
  // Resets and starts the transfer process; the result of its start.
  virtual int startTransfer(Transfer transfer);
  // The processes of this window, reused for every transfer of the pass.
  copyObject *copyProcessObject() const { return copyProcess_.get(); }
  ftpObject *ftpProcessObject() const { return ftpProcess_.get(); }
  processObject *process(Transfer transfer) const;

  // After a process emptied the list.
  void renumberObjects(int show) override;

  int finishFill(Boolean flag) override;
  IString objectLine(baseObject *object, const IString &piece) override;
  Boolean addToProcessList() override;
  void fileMenuShowing() override;
  Boolean removeFromProcessList() override;
  void findMenuShowing() override;
  void helpForWindow() override;
  void adjustFilterWindow() override;
  Boolean copyProcess() override;
  Boolean ftpProcess() override;
  Boolean nfsProcess() override;
  Boolean sendProcess() override;
  void processMenuShowing() override;
  void sortMenuShowing() override;

protected:
  bool makePopUpMenu(IMenuEvent &event) override;
  IObserver &dispatchNotificationEvent(const INotificationEvent &event) override;

private:
  Boolean runTransfer(Transfer transfer);
  void renumberAndShow();

  // Over this window's container, with this window as owner; they post
  // 1034-1037 here.
  std::unique_ptr<copyObject> copyProcess_;
  std::unique_ptr<ftpObject> ftpProcess_;
};
