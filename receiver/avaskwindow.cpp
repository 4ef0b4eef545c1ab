#include "receiver/avaskwindow.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "descriptor/adescriptor.h"
#include "foundation/adescribewindow.h"
#include "foundation/afiledialog.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "foundation/viewer.h"
#include "platform/base/iexception.h"
#include "foundation/anationallanguageobject.h"
#include "platform/os/ithread.h"
#include "platform/os/paths.h"
#include "platform/ui/beep.h"
#include "platform/ui/ifont.h"
#include "platform/ui/imessagebox.h"
#include "platform/ui/iacceleratortable.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"
#include "receiver/afilterwindow.h"
#include "receiver/afindwindow.h"
#include "receiver/detailsmatch.h"
#include "receiver/avaskcontainer.h"
#include "receiver/sortcompare.h"
#include "repository/arepository.h"
#include "receiver/receiverglobals.h"
#include "receiver/savelines.h"
#include "receiver/views/aprocesslistwindow.h"
#include "transfer/adescriptorpointer.h"
#include "transfer/mediumfiles.h"

const INotificationId AVaskWindow::close = "AVaskWindow::close";
const INotificationId AVaskWindow::ftpStarted = "AVaskWindow::ftpStarted";
const INotificationId AVaskWindow::ftpComplete = "AVaskWindow::ftpComplete";
const INotificationId AVaskWindow::copyStarted = "AVaskWindow::copyStarted";
const INotificationId AVaskWindow::copyComplete = "AVaskWindow::copyComplete";
const INotificationId AVaskWindow::openSource = "AVaskWindow::openSource";
const INotificationId AVaskWindow::refresh = "AVaskWindow::refresh";
const INotificationId AVaskWindow::viewProdList = "AVaskWindow::viewProdList";
const INotificationId AVaskWindow::viewGroupList = "AVaskWindow::viewGroupList";
const INotificationId AVaskWindow::viewFileList = "AVaskWindow::viewFileList";
const INotificationId AVaskWindow::viewTreeList = "AVaskWindow::viewTreeList";

namespace {

constexpr unsigned long acceleratorTableId = 16000;

void registerAccelerators()
{
  static std::once_flag once;
  std::call_once(once, [] {
    IAcceleratorTable::registerTable(acceleratorTableId, {{"Ctrl+K", AVaskWindow::newOrUpdatedItem},
                                                          {"Ctrl+F", AVaskWindow::findFirstItem},
                                                          {"Ctrl+N", AVaskWindow::findNextItem},
                                                          {"Ctrl+P", AVaskWindow::findPreviousItem},
                                                          {"F3", AVaskWindow::closeItem}});
  });
}

IString resourceText(unsigned long id) { return getResourceString(id); }

ViewerStarter &viewerStarter()
{
  static ViewerStarter starter;
  return starter;
}

int startViewer(const IString &document, const IString &viewer)
{
  if (viewerStarter()) return viewerStarter()(document, viewer);
  return callViewer(document, viewer);
}

// The local file of a descriptor path below the source directory; empty
// when the path is unsafe (absolute, "..", control characters) or absent.
IString sourceFile(const IString &descriptorPath)
{
  if (!vaskProfile) return IString();
  // Rooted at the medium: "\BOOKS\NAME.BOO".
  std::string relative = descriptorPath.str();
  relative.erase(0, relative.find_first_not_of("\\/"));
  const auto joined = kvt::os::joinRelativePath(vaskProfile->cdromDirectory.text().str(), relative);
  if (!joined) return IString();
  const auto found = kvt::os::resolveCaseInsensitive(*joined);
  return found ? IString(found->string()) : IString();
}

// A string-table text with its "%s" filled in; outside text never becomes
// a format.
// The text with value in its place, then the system's reason when there is
// one ("No such file or directory").
std::string textWith(unsigned long id, const IString &value, int cause)
{
  std::string message = resourceText(id).str();
  if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, value.str());
  if (cause != 0) message += std::string(" ") + std::strerror(cause) + ".";
  return message;
}

} // namespace

void setViewerStarter(ViewerStarter starter) { viewerStarter() = std::move(starter); }
int startReceiverViewer(const IString &document, const IString &viewer) { return startViewer(document, viewer); }

bool AVaskWindow::usingLibraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }
bool AVaskWindow::usingInternet() { return vaskProfile && vaskProfile->usingInternet(); }

IRectangle AVaskWindow::defaultFramingSpec()
{
  return vaskProfile ? vaskProfile->viewWinRectangle() : IRectangle(0, 0, 800, 600);
}

IWindow::Style AVaskWindow::viewStyle() { return IFrameWindow::defaultStyle() | IFrameWindow::maximizeButton; }

IWindow::Style AVaskWindow::contentsStyle()
{
  return IFrameWindow::titleBar | IFrameWindow::systemMenu | IFrameWindow::dialogBorder |
         IFrameWindow::dialogBackground;
}

IRectangle AVaskWindow::centredViewRectangle()
{
  const IRectangle view = defaultFramingSpec();
  const IWindow *desktop = IWindow::desktopWindow();
  const ISize screen = desktop ? desktop->size() : ISize(1024, 768);
  const long x = (static_cast<long>(screen.width()) - static_cast<long>(view.width())) / 2;
  const long y = (static_cast<long>(screen.height()) - static_cast<long>(view.height())) / 2;
  return IRectangle(IPoint(x, y), view.size());
}

IString AVaskWindow::frameTitle(const char *title)
{
  IString result = title ? title : "";
  if (aDescriptor && aDescriptor->desFileCreated) return result;
  if (!package) return result;
  result += ": " + resourceText(10001) + " " + package->volNum();
  if (!IString::stripBlanks(package->packageName()).isEmpty()) result += ", " + package->packageName();
  return result;
}

AVaskWindow::AVaskWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
                         const Style &style, const char *title, Boolean mainView)
    : IFrameWindow(id, parent, owner, framing, style, frameTitle(title)), mainView_(mainView)
{
  registerAccelerators();
  setWaitPointer(true);
  menuBar_ = std::make_unique<IMenuBar>(this);
  buildMenuBar();
  acceleratorTable_ = std::make_unique<IAcceleratorTable>(acceleratorTableId, this);

  clientCanvas_ = new ICanvas(clientCanvasId, this, this);
  cellCanvas_ = new IMultiCellCanvas(id + cellCanvasOffset, clientCanvas_, clientCanvas_, IRectangle(1, 10, 843, 496));
  infoText_ = new IStaticText(id + infoOffset, cellCanvas_, cellCanvas_);
  spacerText_ = new IStaticText(id + spacerOffset, cellCanvas_, cellCanvas_);
  positionText_ = new IStaticText(id + positionOffset, cellCanvas_, cellCanvas_);
  container_ = new AVaskContainer(id + containerOffset, cellCanvas_, cellCanvas_, this);
  buildColumns();
  setClient(cellCanvas_);

  infoText_->setText(resourceText(10012));
  infoText_->enableWordWrap();
  infoText_->setMinimumSize(ISize(10, 40));
  spacerText_->setText("  ");
  positionText_->setText(IString(std::string(15, ' ')));
  cellCanvas_->addToCell(infoText_, 1, 1, 2, 1);
  cellCanvas_->addToCell(spacerText_, 1, 2, 1, 1);
  cellCanvas_->addToCell(positionText_, 2, 2, 1, 1);
  cellCanvas_->addToCell(container_, 1, 3, 2, 1);
  cellCanvas_->setColumnWidth(1, IMultiCellCanvas::defaultCellWidth(), true);
  cellCanvas_->setRowHeight(3, IMultiCellCanvas::defaultCellHeight(), true);

  container_->showDetailsView();
  if (!vaskProfile || vaskProfile->selectionType() == AProfileObject::extendedSelection)
    container_->setExtendedSelection();
  else
    container_->setMultipleSelection();
  const IColor lavender(247, 236, 255);
  for (IWindow *w : {static_cast<IWindow *>(container_), static_cast<IWindow *>(infoText_),
                     static_cast<IWindow *>(spacerText_), static_cast<IWindow *>(positionText_)})
    w->setBackgroundColor(lavender);

  const IFont font(infoText_);
  characterHeight_ = font.maxCharHeight();
  characterWidth_ = font.avgCharWidth();
  if (appIcon != IPointerHandle()) setIcon(appIcon);
  setWaitPointer(false);
}

AVaskWindow::~AVaskWindow()
{
  stopOperations();
  try {
    ICommandHandler::stopHandlingEventsFor(this);
    ICnrHandler::stopHandlingEventsFor(container_);
    ICnrMenuHandler::stopHandlingEventsFor(container_);
    ICnrMenuHandler::stopHandlingEventsFor(this);
    stopHandlingNotificationsFor(*this);
    if (container_) container_->removeAllObjects();
    for (auto &c : columns_)
      if (c && container_) container_->removeColumn(c.get());
    menuBar_.reset();
    acceleratorTable_.reset();
  } catch (const IException &exception) {
    showExceptionMessage("AVaskWindow::~AVaskWindow()", exception);
  }
}

void AVaskWindow::buildMenuBar()
{
  IMenuBar &m = *menuBar_;
  const bool lm = usingLibraryManagement();
  const bool installed = vaskProfile && vaskProfile->runningInstalled();
  m.addSubmenu(fileMenu, resourceText(10029));
  m.addText(addItem, resourceText(10030), fileMenu);
  m.addText(removeItem, resourceText(10031), fileMenu);
  m.addText(openItem, resourceText(10032), fileMenu);
  if (lm) m.addText(editTitleItem, resourceText(10082), fileMenu);
  m.addText(viewContentsItem, resourceText(10033), fileMenu);
  m.addSeparator(fileMenu);
  m.addText(saveAsItem, resourceText(10034), fileMenu);
  m.addText(describeItem, resourceText(10035), fileMenu);
  if (installed) m.addText(openSourceItem, resourceText(10083), fileMenu);
  m.addText(closeItem, resourceText(10036) + "\tF3", fileMenu);

  m.addSubmenu(processMenu, resourceText(10037));
  m.addText(copyItem, resourceText(10038), processMenu);
  IString ftpText = resourceText(10039);
  if (lm && vaskProfile->repository() && vaskProfile->repository()->accessMethod() == 0)
    ftpText = "FTP to " + vaskProfile->repository()->ftpHost();
  m.addText(ftpItem, ftpText, processMenu);
  m.addText(nfsItem, resourceText(10040), processMenu);
  m.addText(sendItem, resourceText(10041), processMenu);

  m.addSubmenu(viewsMenu, resourceText(10042));
  m.addText(productsItem, resourceText(10043), viewsMenu);
  m.addText(shelvesItem, resourceText(10044), viewsMenu);
  m.addText(filesItem, resourceText(10045), viewsMenu);
  m.addText(treeItem, resourceText(10046), viewsMenu);
  if (installed) {
    m.addSeparator(viewsMenu);
    m.addText(refreshItem, "Refresh", viewsMenu);
  }

  m.addSubmenu(sortMenu, resourceText(10047));
  m.addText(categorySortItem, resourceText(10048), sortMenu);
  m.addText(fileDateSortItem, resourceText(10049), sortMenu);
  m.addText(shelfDateSortItem, resourceText(10050), sortMenu);
  m.addText(fileNameSortItem, resourceText(10051), sortMenu);
  m.addText(shelfNameSortItem, resourceText(10052), sortMenu);
  m.addText(languageSortItem, resourceText(10053), sortMenu);
  if (!lm) m.addText(statusSortItem, resourceText(10054), sortMenu);
  m.addText(orderNumberSortItem, resourceText(10055), sortMenu);
  m.addText(productNumberSortItem, resourceText(10056), sortMenu);
  m.addText(sizeSortItem, resourceText(10057), sortMenu);
  if (lm) m.addText(statusSortItem, resourceText(10084), sortMenu);
  m.addText(titleSortItem, resourceText(10058), sortMenu);
  m.addText(fileTypeSortItem, resourceText(10059), sortMenu);

  m.addSubmenu(filterMenu, resourceText(10060));
  m.addText(showAllItem, resourceText(10061), filterMenu);
  m.addText(newOrUpdatedItem, resourceText(lm ? 10085 : 10086), filterMenu);
  m.addText(filterItem, resourceText(10062), filterMenu);

  m.addSubmenu(findMenu, resourceText(10063));
  m.addText(findFirstItem, resourceText(10064), findMenu);
  m.addText(findNextItem, resourceText(10065), findMenu);
  m.addText(findPreviousItem, resourceText(10066), findMenu);
  m.disableItem(findNextItem);
  m.disableItem(findPreviousItem);

  m.addSubmenu(optionsMenu, resourceText(10067));
  m.addText(selectAllItem, resourceText(10068), optionsMenu);
  m.addText(deselectAllItem, resourceText(10069), optionsMenu);
  m.addSeparator(optionsMenu);
  m.addText(expandItem, resourceText(10070), optionsMenu);
  m.addText(collapseItem, resourceText(10071), optionsMenu);
  m.addText(extendedItem, resourceText(10087), optionsMenu);
  m.addText(multipleItem, resourceText(10088), optionsMenu);
  const bool extended = !vaskProfile || vaskProfile->selectionType() == AProfileObject::extendedSelection;
  m.checkItem(extendedItem, extended);
  m.checkItem(multipleItem, !extended);

  m.addSubmenu(helpMenu, resourceText(10072));
  m.addText(generalHelpItem, resourceText(10073), helpMenu);
  m.addText(windowHelpItem, resourceText(10074), helpMenu);
}

void AVaskWindow::buildColumns()
{
  using C = IContainerColumn;
  using A = C::Alignment;
  struct Def {
    Column which;
    C::TextFn fn;
    IString heading;
    A align;
  };
  const IString statusHeading = usingLibraryManagement() ? IString("Status") : resourceText(10014);
  const Def defs[] = {
      {statusColumn, C::textOf(&baseObject::chgStat), statusHeading, A::left},
      {fileDateColumn, C::textOf(&fileObject::fileDateString), resourceText(10015), A::left},
      {fileNameColumn, C::textOf(&baseObject::fileName), resourceText(10016), A::left},
      {filesColumn, C::textOf(&groupObject::filesText), resourceText(10017), A::right},
      {fileTypeColumn, C::textOf(&baseObject::fileType), resourceText(10018), A::left},
      {shelfDateColumn, C::textOf(&groupObject::groupDateString), resourceText(10019), A::left},
      {shelfNameColumn, C::textOf(&groupObject::groupName), resourceText(10020), A::left},
      {languageColumn, C::textOf(&fileObject::language), resourceText(10021), A::left},
      {categoryColumn, C::textOf(&baseObject::objectType), resourceText(10022), A::left},
      {orderNumberColumn, C::textOf(&fileObject::orderNumber), resourceText(10023), A::left},
      {productNumberColumn, C::textOf(&prodObject::productNumber), resourceText(10024), A::left},
      {shelvesColumn, C::textOf(&prodObject::shelvesText), resourceText(10025), A::right},
      {sizeColumn, C::textOf(&baseObject::sizeText), resourceText(10026), A::right},
      {titleColumn, C::textOf(&baseObject::title), resourceText(10027), A::left},
      {levelColumn, C::textOf(&prodObject::verRelMod), resourceText(10028), A::left},
  };
  for (const Def &d : defs) {
    if (d.which == titleColumn)
      columns_[d.which] = std::make_unique<C>(d.fn, C::storeWith(&baseObject::setTitle), d.heading,
                                              C::DataStyle::string, d.align);
    else
      columns_[d.which] = std::make_unique<C>(d.fn, d.heading, C::DataStyle::string, d.align);
    columns_[d.which]->showSeparators(C::bothSeparators);
  }
}

void AVaskWindow::addColumns(const std::vector<Column> &order)
{
  for (Column c : order) container_->addColumn(columns_[c].get());
}

void AVaskWindow::sizeTitleColumnAndSplit()
{
  columns_[titleColumn]->setDisplayWidth(90 * characterWidth());
  unsigned long split = 60 * characterWidth();
  const unsigned long half = static_cast<unsigned long>(defaultFramingSpec().width()) / 2;
  if (half <= split) split = half;
  container_->setDetailsViewSplit(columns_[titleColumn].get(), split);
}

void AVaskWindow::sizeStatusColumn()
{
  const IFont font(container_);
  const IString sample = usingLibraryManagement() ? resourceText(10422) : IString("Status New");
  // Two average characters for the cell's margins.
  columns_[statusColumn]->setDisplayWidth(font.textWidth(sample) + 2 * characterWidth());
}

AVaskWindow &AVaskWindow::initializePart()
{
  makeConnections();
  return *this;
}

IBase::Boolean AVaskWindow::makeConnections()
{
  ICommandHandler::handleEventsFor(this);
  ICnrHandler::handleEventsFor(container_);
  ICnrMenuHandler::handleEventsFor(container_);
  ICnrMenuHandler::handleEventsFor(this);
  enableNotification();
  handleNotificationsFor(*this);
  return true;
}

void AVaskWindow::publish(const INotificationId &id) { notifyObservers(id, IEventData(this)); }

IString AVaskWindow::preparedItemText(unsigned long item) const
{
  switch (item) {
    case addItem: return resourceText(10030);
    case viewContentsItem: return resourceText(10033);
    case openItem: return resourceText(10032);
    case removeItem: return resourceText(10031);
    case editTitleItem: return resourceText(10082);
    default: return IString();
  }
}

// ---- events ---------------------------------------------------------------

bool AVaskWindow::command(ICommandEvent &event)
{
  const unsigned long id = event.commandId();
  switch (id) {
    case ftpCompleteEvent: publish(ftpComplete); return true;
    case ftpStartedEvent: publish(ftpStarted); return true;
    case copyStartedEvent: publish(copyStarted); return true;
    case copyCompleteEvent: publish(copyComplete); return true;
    case addItem: addToProcessList(); return true;
    case removeItem: removeFromProcessList(); return true;
    case viewContentsItem: viewContents(); return true;
    case openItem: openSelected(); return true;
    case saveAsItem: saveAs(); return true;
    case describeItem: describe(); return true;
    case closeItem: closeCommand(); return true;
    case copyItem: copyProcess(); return true;
    case ftpItem: ftpProcess(); return true;
    case nfsItem: nfsProcess(); return true;
    case sendItem: sendProcess(); return true;
    case productsItem: publish(viewProdList); return true;
    case shelvesItem: publish(viewGroupList); return true;
    case filesItem: publish(viewFileList); return true;
    case treeItem: publish(viewTreeList); return true;
    case showAllItem: showAll(); return true;
    case filterItem: filter(); return true;
    case findFirstItem: findFirst(); return true;
    case findNextItem: findNext(); return true;
    case findPreviousItem: findPrevious(); return true;
    case selectAllItem: selectAll(true); return true;
    case deselectAllItem: selectAll(false); return true;
    case expandItem: expandTree(true); return true;
    case collapseItem: expandTree(false); return true;
    case generalHelpItem: showGeneralHelp(); return true;
    case windowHelpItem: helpForWindow(); return true;
    case openSourceItem: openAnotherSource(); return true;
    case refreshItem: refreshView(); return true;
    case editTitleItem: editTitle(); return true;
    case newOrUpdatedItem: showNewOrUpdated(); return true;
    case extendedItem: setExtendedSelection(); return true;
    case multipleItem: setMultipleSelection(); return true;
    default: break;
  }
  if ((id >= statusSortItem && id <= languageSortItem) || (id >= categorySortItem && id <= titleSortItem)) {
    sort(static_cast<char>(id - 16034), true);
    return true;
  }
  return false;
}

bool AVaskWindow::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  closeView();
  return true;
}

bool AVaskWindow::enter(ICnrEvent &event) { return event.object() != nullptr; }

bool AVaskWindow::cursoredChanged(ICnrEmphasisEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(event.object());
  if (trackCursor_ && object && event.acquired()) showPosition(sequenceNumber(object));
  return false;
}

bool AVaskWindow::scrolled(ICnrEvent &)
{
  showPosition(0);
  return false;
}

bool AVaskWindow::makePopUpMenu(IMenuEvent &) { return false; }

bool AVaskWindow::menuShowing(IMenuEvent &, ISubmenu &submenu)
{
  // A pop-up menu's own items come as the menu itself (id 0) or by its id.
  if (submenu.id() == popUpMenuId || submenu.id() == 0) {
    if (!popUpObject_) return false;
    popUpObjectSelected_ = container_->isSelected(popUpObject_);
    container_->setCursor(popUpObject_);
    showPosition(sequenceNumber(popUpObject_));
    return true;
  }
  popUpObject_ = nullptr;
  switch (submenu.id()) {
    case fileMenu: fileMenuShowing(); break;
    case sortMenu: sortMenuShowing(); break;
    case findMenu: findMenuShowing(); break;
    case processMenu: processMenuShowing(); break;
    default: break;
  }
  return true;
}

void AVaskWindow::storeRectangle(const IRectangle &rect)
{
  if (vaskProfile) vaskProfile->setViewWinRectangle(rect);
}

IObserver &AVaskWindow::dispatchNotificationEvent(const INotificationEvent &event)
{
  const INotificationId &id = event.notificationId();
  if (&event.notifier() != static_cast<INotifier *>(static_cast<IFrameWindow *>(this))) return *this;
  if (id == IWindow::positionId || id == IWindow::sizeId) {
    if (!isMinimized() && !isMaximized() && isVisible()) storeRectangle(rect());
  } else if (id == IWindow::systemCommandId && event.eventData().asUnsignedLong() == ICommandEvent::systemRestore) {
    if (vaskProfile) moveSizeTo(vaskProfile->viewWinRectangle());
  }
  return *this;
}

// ---- operations -----------------------------------------------------------

std::vector<baseObject *> AVaskWindow::selectedObjects() const
{
  std::vector<baseObject *> result;
  ICnrCtl::ObjectCursor cursor(*container_, ICnrCtl::ObjectCursor::selectedObjects);
  for (cursor.setToFirst(); cursor.isValid(); cursor.setToNext())
    if (auto *object = dynamic_cast<baseObject *>(cursor.current())) result.push_back(object);
  return result;
}

std::vector<baseObject *> AVaskWindow::chosenObjects() const
{
  if (popUpObject_ && !popUpObjectSelected_) return {popUpObject_};
  return selectedObjects();
}

IBase::Boolean AVaskWindow::showChosenContents(const std::function<Boolean(AVaskWindow *&)> &create,
                                               bool cursorOnlyIfAllVisible, const std::function<void()> &done)
{
  const bool popUpAlone = popUpObject_ && !popUpObjectSelected_;
  const std::vector<baseObject *> chosen = chosenObjects();
  if (chosen.empty()) {
    showErrorMessage("%s", resourceText(10003).str().c_str());
    return true;
  }
  AVaskWindow *window = nullptr;
  if (!create(window)) {
    if (popUpAlone) setPopUpObject(nullptr);
    return true;
  }
  Boolean visible = true;
  for (baseObject *object : chosen) {
    const Boolean shown = window->addContents(object);
    if (cursorOnlyIfAllVisible) visible = shown && visible;
  }
  if (popUpAlone) setPopUpObject(nullptr);
  window->finishFill(visible);
  window->showModally();
  done();
  return true;
}

void AVaskWindow::showPopUpMenu(const IMenuEvent &event, const std::vector<unsigned long> &items)
{
  auto *menu = new IPopUpMenu(container_, popUpMenuId);
  for (unsigned long item : items) menu->addText(item, preparedItemText(item));
  menu->setAutoDeleteObject();
  menu->show(event.mousePosition());
}

bool AVaskWindow::isBookOrShelfFile(const baseObject *object)
{
  return object && (object->fileType() == "BOOK" || object->fileType() == "BKSHELF");
}

IBase::Boolean AVaskWindow::addContents(baseObject *parent)
{
  std::vector<baseObject *> children;
  if (auto *product = dynamic_cast<prodObject *>(parent); product && parent->objectType() == "PRODUCT") {
    for (unsigned long i = 1; i <= product->shelfList.numberOfElements(); ++i)
      children.push_back(product->shelfList.elementAtPosition(i).bksptr());
  } else if (auto *shelf = dynamic_cast<groupObject *>(parent); shelf && parent->objectType() == "SHELF") {
    for (unsigned long i = 1; i <= shelf->fileList.numberOfElements(); ++i)
      children.push_back(shelf->fileList.elementAtPosition(i).fileptr());
  }
  Boolean visible = false;
  for (baseObject *child : children) {
    if (!child || container_->containsObject(child)) continue;
    container_->addObject(child);
    container_->setSelected(child, false);
    if (!container_->isFiltered(child)) visible = true;
    else container_->setFiltered(child, false);
  }
  container_->refresh();
  return visible;
}

IBase::Boolean AVaskWindow::showFindMatch(const IString &text, baseObject *object)
{
  const std::optional<IPoint> centre = kvt::receiver::scrollToDetailsMatch(*container_, text, object);
  if (!centre) return false;
  mapToDesktop(IWindow::mapPoint(*centre, container_, this));
  return true;
}

void AVaskWindow::showPosition(int number)
{
  int shown = number;
  if (shown == 0)
    if (auto *cursored = dynamic_cast<baseObject *>(container_->cursoredObject())) shown = sequenceNumber(cursored);
  positionText_->setText(kvt::receiver::positionText(shown, objectCount_, resourceText(10002)));
}

int AVaskWindow::finishFill(Boolean flag)
{
  if (isSorted()) return sorted_;
  sort(13, flag);
  if (!container_->isTreeView())
    for (baseObject *object : selectedObjects()) container_->setSelected(object, false);
  return sorted_;
}

int AVaskWindow::renumber(Boolean moveCursor)
{
  ICnrObj *cursored = container_->cursoredObject();
  int count = 0;
  int toShow = 0;
  for (ICnrObj *o : container_->objects()) {
    auto *object = dynamic_cast<baseObject *>(o);
    if (!object || container_->isFiltered(object)) continue;
    setSequenceNumber(object, ++count);
    if (count == 1) {
      if (object == cursored) toShow = 1;
      else if (moveCursor && cursored) container_->setCursor(object);
      else toShow = 1;
    }
  }
  objectCount_ = count;
  showPosition(toShow);
  return objectCount_;
}

// Waits for the window's turn of a ticket; ends the turn when it goes.
class AVaskWindow::Turn {
public:
  Turn(AVaskWindow &window, unsigned long ticket) : window_(window), ticket_(ticket)
  {
    std::unique_lock lock(window_.turnMutex_);
    window_.turnChanged_.wait(lock, [this] { return window_.serving_ == ticket_; });
  }
  ~Turn()
  {
    {
      std::lock_guard lock(window_.turnMutex_);
      ++window_.serving_;
    }
    window_.turnChanged_.notify_all();
  }
  Turn(const Turn &) = delete;
  Turn &operator=(const Turn &) = delete;

private:
  AVaskWindow &window_;
  unsigned long ticket_;
};

// The first title sort request reorders nothing; it runs at once, so a
// view is numbered when its fill ends. Every other sort runs on a thread.
void AVaskWindow::sort(char key, Boolean flag)
{
  if (key == 13 && !isSorted()) {
    Turn turn(*this, takeTicket());
    sortObjects(key, flag);
    return;
  }
  startOperation([this, key, flag] { sortObjects(key, flag); });
}

void AVaskWindow::sortObjects(char key, Boolean moveCursor)
{
  if (key <= 0 || key > 13) return;
  setWaitPointer(true);
  if (key != 13 || isSorted())
    if (auto compare = kvt::receiver::compareForKey(key)) {
      compare->prepare(container_->objects());
      container_->sort(*compare);
    }
  if (vaskProfile) vaskProfile->setActiveViewSortedBy(key);
  renumber(moveCursor);
  disableFindAgain();
  setSorted(1);
  setWaitPointer(false);
}

unsigned long AVaskWindow::takeTicket()
{
  std::lock_guard lock(turnMutex_);
  return nextTicket_++;
}

void AVaskWindow::startOperation(std::function<void()> operation)
{
  auto thread = std::make_unique<IThread>();
  std::lock_guard guard(threadsMutex_);
  // Threads that have ended are dropped.
  std::erase_if(threads_, [](const std::unique_ptr<IThread> &t) { return !t->isStarted(); });
  const unsigned long ticket = takeTicket();
  try {
    thread->start([this, ticket, operation = std::move(operation)] {
      Turn turn(*this, ticket);
      operation();
    });
  } catch (...) {
    // A thread that did not start still ends its turn, so later ones run.
    std::thread([this, ticket] { Turn turn(*this, ticket); }).detach();
    throw;
  }
  threads_.push_back(std::move(thread));
}

void AVaskWindow::waitForOperations()
{
  std::vector<std::unique_ptr<IThread>> threads;
  {
    std::lock_guard guard(threadsMutex_);
    threads.swap(threads_);
  }
  for (auto &thread : threads) thread->waitFor();
}

void AVaskWindow::stopOperations()
{
  std::vector<std::unique_ptr<IThread>> threads;
  {
    std::lock_guard guard(threadsMutex_);
    threads.swap(threads_);
  }
  for (auto &thread : threads) thread->requestStop();
  for (auto &thread : threads) thread->waitFor();
}

// Holds the window's one dialog while it is shown; taken() is false when
// another one was shown already.
class AVaskWindow::DialogSlot {
public:
  explicit DialogSlot(AVaskWindow &window) : window_(window)
  {
    bool free = false;
    taken_ = window_.dialogShown_.compare_exchange_strong(free, true);
  }
  ~DialogSlot()
  {
    if (taken_) window_.dialogShown_ = false;
  }
  DialogSlot(const DialogSlot &) = delete;
  DialogSlot &operator=(const DialogSlot &) = delete;
  bool taken() const { return taken_; }

private:
  AVaskWindow &window_;
  bool taken_ = false;
};

AFilterCriteria AVaskWindow::filterCriteria() const
{
  std::lock_guard guard(criteriaMutex_);
  return filterCriteria_;
}

void AVaskWindow::setFilterCriteria(const AFilterCriteria &criteria)
{
  std::lock_guard guard(criteriaMutex_);
  filterCriteria_ = criteria;
}

void AVaskWindow::closeView() { publish(close); }

IString AVaskWindow::objectLine(baseObject *, const IString &piece) { return kvt::receiver::baseLine(piece); }

IBase::Boolean AVaskWindow::addToProcessList()
{
  setWaitPointer(true);
  if (aProcessListWindow) {
    if (popUpObject_ && !popUpObjectSelected_) aProcessListWindow->addObject(popUpObject_, false);
    else aProcessListWindow->addSelected(container_);
  }
  popUpObject_ = nullptr;
  container_->refresh();
  setWaitPointer(false);
  return true;
}

IBase::Boolean AVaskWindow::removeFromProcessList()
{
  setWaitPointer(true);
  if (aProcessListWindow) {
    if (popUpObject_ && !popUpObjectSelected_) aProcessListWindow->removeObject(popUpObject_, false);
    else aProcessListWindow->removeSelected(container_);
  }
  popUpObject_ = nullptr;
  setWaitPointer(false);
  return true;
}

void AVaskWindow::fileMenuShowing() {}

void AVaskWindow::describe()
{
  DialogSlot slot(*this);
  if (!slot.taken()) return kvt::beep();
  ADescribeWindow window(this, aDescriptor ? aDescriptor->desFileCreated : 0, 15000, IWindow::desktopWindow(),
                         ADescribeWindow::defaultFramingSpec(), ADescribeWindow::defaultStyle(),
                         ADescribeWindow::defaultTitle());
  window.initializePart();
  window.setFocus();
  window.showModally();
}

void AVaskWindow::editTitle() {}

void AVaskWindow::closeCommand() { closeView(); }

IBase::Boolean AVaskWindow::viewContents() { return true; }

IBase::Boolean AVaskWindow::openSelected()
{
  if (popUpObject_) {
    baseObject *object = popUpObject_;
    popUpObject_ = nullptr;
    return openInViewer(object);
  }
  const auto selected = selectedObjects();
  if (selected.empty()) {
    showErrorMessage("%s", resourceText(10003).str().c_str());
    return true;
  }
  return openInViewer(selected.front());
}

IBase::Boolean AVaskWindow::openInViewer(baseObject *object)
{
  if (!object) return true;
  const IString type = object->objectType();
  if (type == "SHELF") {
    auto *shelf = dynamic_cast<groupObject *>(object);
    const IString name = (shelf ? shelf->groupName() : object->fileName()) + ".BKS";
    const fileObject *file = shelf ? shelf->fileObjectPtr() : nullptr;
    const IString local = file ? sourceFile(file->filePath()) : IString();
    startViewer(local.isEmpty() ? name : local, "READQVXW");
  } else if (type == "FILE") {
    auto *file = dynamic_cast<fileObject *>(object);
    if (!file || object->fileType() == "BKINDEX") return true;
    const IString local = sourceFile(file->filePath());
    if (local.isEmpty()) {
      showErrorMessage("%s",
                       (kvt::transfer::MediumFiles::shownPath(file->filePath()) + " " + resourceText(10009)).str().c_str());
      return true;
    }
    startViewer(local, isBookOrShelfFile(object) ? "READQVXW" : "");
  }
  return true;
}

void AVaskWindow::openAnotherSource() { publish(openSource); }

IBase::Boolean AVaskWindow::saveAs()
{
  const IString proposed = vaskProfile ? vaskProfile->saveAsFileName() : IString("VASK.LST");
  AFileDialog dialog(AFileDialog::save, this, resourceText(10004), proposed, IString(), "All types (*.*) | *.*|");
  if (!dialog.pressedOK()) return true;
  const IString file = dialog.fileName();
  if (vaskProfile) vaskProfile->setSaveAsFileName(file);
  lastSaveAsFile_ = file;
  std::vector<IString> lines;
  for (ICnrObj *o : container_->objects()) {
    auto *object = dynamic_cast<baseObject *>(o);
    if (!object || container_->isFiltered(object)) continue;
    const auto pieces = kvt::receiver::titlePieces(object->title(), titleWidth_);
    lines.push_back(objectLine(object, pieces.front()));
    for (std::size_t i = 1; i < pieces.size(); ++i) lines.push_back(kvt::receiver::continuationLine(pieces[i]));
  }
  int cause = 0;
  switch (kvt::receiver::writeReport(file.str(), lines, &cause)) {
    case kvt::receiver::ReportResult::openFailed:
      showErrorMessage("%s", textWith(10007, file, cause).c_str());
      break;
    case kvt::receiver::ReportResult::writeFailed:
      showErrorMessage("%s", textWith(10005, file, cause).c_str());
      break;
    case kvt::receiver::ReportResult::written:
      showInformationMessage(nullptr, "%s", textWith(10006, file, 0).c_str());
      break;
  }
  return true;
}

void AVaskWindow::findMenuShowing() {}

void AVaskWindow::findFirst()
{
  DialogSlot slot(*this);
  if (!slot.taken()) {
    kvt::beep();
    return;
  }
  {
    AFindWindow window(&findText_, this, AFindWindow::windowId, IWindow::desktopWindow(),
                       AFindWindow::defaultFramingSpec(), AFindWindow::defaultStyle(),
                       AFindWindow::defaultTitle());
    window.initializePart();
    if (window.showModally() != 1) return;
  }
  Boolean found = false;
  const IString text = findText_.searchText();
  {
    Turn turn(*this, takeTicket());
    setWaitPointer(true);
    menuBar_->disableItem(findPreviousItem);
    findCursor_ = std::make_unique<ICnrCtl::TextCursor>(*container_, text);
    for (bool more = findCursor_->setToFirst(); more; more = findCursor_->setToNext()) {
      auto *object = dynamic_cast<baseObject *>(findCursor_->current());
      if (!object || container_->isFiltered(object)) continue;
      menuBar_->enableItem(findNextItem);
      if (showFindMatch(text, object)) {
        container_->setFocus();
        container_->setCursor(object);
        found = true;
        break;
      }
    }
    setWaitPointer(false);
    if (!found) menuBar_->disableItem(findNextItem);
  }
  if (!found) {
    IMessageBox box(container_);
    box.setTitle(resourceText(10601));
    box.show("\"" + text.str() + "\" " + resourceText(10009).str(), IMessageBox::okButton | IMessageBox::informationIcon);
  }
}

void AVaskWindow::findNext()
{
  if (isDialogShown()) return kvt::beep();
  startOperation([this] { findAgain(true); });
}

void AVaskWindow::findPrevious()
{
  if (isDialogShown()) return kvt::beep();
  startOperation([this] { findAgain(false); });
}

// Runs in the window's turn: the find cursor moves from where it was.
void AVaskWindow::findAgain(bool forward)
{
  if (!findCursor_) return;
  const IString text = findText_.searchText();
  const unsigned long enable = forward ? findPreviousItem : findNextItem;
  Boolean found = false;
  for (bool more = forward ? findCursor_->setToNext() : findCursor_->setToPrevious(); more;
       more = forward ? findCursor_->setToNext() : findCursor_->setToPrevious()) {
    auto *object = dynamic_cast<baseObject *>(findCursor_->current());
    if (!object || container_->isFiltered(object)) continue;
    menuBar_->enableItem(enable);
    if (showFindMatch(text, object)) {
      container_->setFocus();
      container_->setCursor(object);
      found = true;
      break;
    }
  }
  if (found) return;
  menuBar_->disableItem(forward ? findNextItem : findPreviousItem);
  // A dialog opened meanwhile stays the only one; the menu says the rest.
  DialogSlot slot(*this);
  if (!slot.taken()) return;
  // The cursor stays on the match it was on: the last one going forward,
  // the first going back.
  IMessageBox box(container_);
  box.setTitle(resourceText(forward ? 10010 : 10011));
  std::string said = resourceText(forward ? 10093 : 10094).str();
  if (const auto at = said.find("%s"); at != std::string::npos) said.replace(at, 2, "\"" + text.str() + "\"");
  box.show(said, IMessageBox::okButton | IMessageBox::informationIcon);
}

void AVaskWindow::disableFindAgain()
{
  menuBar_->disableItem(findNextItem);
  menuBar_->disableItem(findPreviousItem);
}

void AVaskWindow::showAll()
{
  startOperation([this] {
    setWaitPointer(true);
    container_->filter(AAcceptAllFilterFn());
    renumber(true);
    disableFindAgain();
    setWaitPointer(false);
  });
}

void AVaskWindow::showNewOrUpdated()
{
  AFilterCriteria criteria = filterCriteria();
  criteria.setStatus(usingLibraryManagement() ? "New or Updated" : "New/Changed(*)");
  criteria.enableTitle(0).enableOrderNumber(0).enableProductNumber(0).enableFileName(0);
  criteria.enableFileType(0).enableDate(0).enableLanguage(0);
  criteria.setAllItems(1).setOnlyDisplayedItems(0);
  setFilterCriteria(criteria);
  startOperation([this] { applyFilter(); });
  disableFindAgain();
}

// The window edits a copy; the copy is stored also after Cancel, which keeps
// every value but the group flags and the first status.
void AVaskWindow::filter()
{
  DialogSlot slot(*this);
  if (!slot.taken()) return kvt::beep();
  AFilterCriteria criteria = filterCriteria();
  criteria.enableAllCriteria();
  unsigned long result = 0;
  {
    AFilterWindow window(&criteria, this, AFilterWindow::windowId, IWindow::desktopWindow(),
                         AFilterWindow::defaultFramingSpec(), AFilterWindow::defaultStyle(),
                         AFilterWindow::defaultTitle());
    filterWindow_ = &window;
    window.initializePart();
    window.setFocus();
    adjustFilterWindow();
    result = window.showModally();
    filterWindow_ = nullptr;
  }
  setFilterCriteria(criteria);
  if (result == 0) return;
  startOperation([this] { applyFilter(); });
  disableFindAgain();
}
void AVaskWindow::adjustFilterWindow() {}

// On its own thread, in the window's turn: tests a copy of the criteria
// taken now, with drawing off for the pass and one refresh after it.
void AVaskWindow::applyFilter()
{
  const ACriteriaFilterFn test(filterCriteria(), aNationalLanguageObject ? aNationalLanguageObject->getDateSeq() : 0);
  const bool drawing = container_->isRefreshOn();
  container_->setRefreshOff();
  trackCursor_ = false;
  setWaitPointer(true);
  container_->filter(test);
  trackCursor_ = true;
  renumber(true);
  if (drawing) container_->setRefreshOn();
  setWaitPointer(false);
  container_->refresh(false);
}

void AVaskWindow::selectAll(Boolean select)
{
  setWaitPointer(true);
  ASelectAllFn fn(container_, select);
  container_->applyToAllObjects(fn);
  setWaitPointer(false);
}

void AVaskWindow::showGeneralHelp() { startViewer(usingLibraryManagement() ? "KVTMGMT " : "KVTVASK ", "DOROD"); }
void AVaskWindow::helpForWindow() { startViewer("KVTVASK ", "DOROD"); }

IPoint AVaskWindow::mapToDesktop(const IPoint &point)
{
  const IPoint onDesktop = IWindow::mapPoint(point, this, IWindow::desktopWindow());
  lastPointerTarget_ = onDesktop;
  IWindow::movePointerTo(onDesktop);
  return onDesktop;
}

IBase::Boolean AVaskWindow::expandTree(Boolean expand)
{
  setWaitPointer(true);
  if (expand) container_->expandTree();
  else container_->collapseTree();
  setWaitPointer(false);
  return true;
}

IBase::Boolean AVaskWindow::setExtendedSelection()
{
  container_->setExtendedSelection();
  if (vaskProfile) vaskProfile->setSelectionType(AProfileObject::extendedSelection);
  menuBar_->checkItem(extendedItem);
  menuBar_->uncheckItem(multipleItem);
  return true;
}

IBase::Boolean AVaskWindow::setMultipleSelection()
{
  container_->setMultipleSelection();
  if (vaskProfile) vaskProfile->setSelectionType(AProfileObject::multipleSelection);
  menuBar_->checkItem(multipleItem);
  menuBar_->uncheckItem(extendedItem);
  return true;
}

IBase::Boolean AVaskWindow::copyProcess() { return true; }
IBase::Boolean AVaskWindow::ftpProcess() { return true; }
IBase::Boolean AVaskWindow::nfsProcess() { return true; }
IBase::Boolean AVaskWindow::sendProcess() { return true; }
void AVaskWindow::processMenuShowing() {}
void AVaskWindow::sortMenuShowing() {}

int AVaskWindow::sequenceNumber(baseObject *object) const { return object ? object->baseObject::sequenceNumber() : 0; }
void AVaskWindow::setSequenceNumber(baseObject *object, int number)
{
  if (object) object->baseObject::setSequenceNumber(number);
}

void AVaskWindow::setWaitPointer(Boolean on)
{
  setMousePointer(on ? iPointerWait : IPointerHandle());
}

void AVaskWindow::refreshView() { publish(refresh); }
