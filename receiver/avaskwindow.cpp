/*
 * Builds a list window and routes its events. The constructor makes the menu bar, the controls and
 * the column pool but attaches no handlers; initializePart() does that through the virtual
 * makeConnections(). After that, command() turns menu choices and accelerator keys into virtual
 * calls or notifications, and menuShowing() records the pop-up object that later commands act on.
 * The view rectangle and the selection mode are kept in vaskProfile, which may be null, so every
 * use here tests it first. The destructor stops the threaded operations before it takes anything
 * apart.
 */
#include "receiver/avaskwindow.h"

#include <mutex>

#include "descriptor/adescriptor.h"
#include "foundation/aprofileobject.h"
#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "foundation/pkgobject.h"
#include "foundation/prodobject.h"
#include "foundation/texts.h"
#include "platform/base/iexception.h"
#include "platform/os/ithread.h"
#include "platform/ui/ifont.h"
#include "platform/ui/iacceleratortable.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/imenu.h"
#include "platform/ui/imulticellcanvas.h"
#include "platform/ui/istatictext.h"
#include "receiver/avaskcontainer.h"
#include "receiver/viewerstarter.h"
#include "repository/arepository.h"
#include "transfer/adescriptorpointer.h"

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

// Runs from every window's constructor, but the table is registered under one fixed id, so
// call_once lets only the first window do it. The flag is static and therefore shared by all
// windows of the process.
void registerAccelerators()
{
  static std::once_flag once;
  std::call_once(once, [] {
    // Each key is bound to the command id of a menu item, so a key press and a menu choice end in
    // the same case of command().
    IAcceleratorTable::registerTable(acceleratorTableId, {{"Ctrl+K", AVaskWindow::newOrUpdatedItem},
                                                          {"Ctrl+F", AVaskWindow::findFirstItem},
                                                          {"Ctrl+N", AVaskWindow::findNextItem},
                                                          {"Ctrl+P", AVaskWindow::findPreviousItem},
                                                          {"F3", AVaskWindow::closeItem}});
  });
}

} // namespace

// A null profile counts as no library management, so callers may go on to use vaskProfile without
// a test of their own once this has returned true.
bool AVaskWindow::usingLibraryManagement() { return vaskProfile && vaskProfile->usingLibraryManagement(); }
bool AVaskWindow::usingInternet() { return vaskProfile && vaskProfile->usingInternet(); }

IRectangle AVaskWindow::defaultFramingSpec()
{
  // Without a profile the views still get a usable frame of 800 by 600.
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
  // The sizes are made signed before the subtraction, so a view larger than the desktop gets a
  // negative origin instead of a huge unsigned one. An 800 by 600 view on a 1024 by 768 desktop
  // starts at (112, 84); one 1200 wide starts at x = -88.
  const long x = (static_cast<long>(screen.width()) - static_cast<long>(view.width())) / 2;
  const long y = (static_cast<long>(screen.height()) - static_cast<long>(view.height())) / 2;
  return IRectangle(IPoint(x, y), view.size());
}

// Static because the constructor calls it while the base class is still being initialised, before
// any member exists. With the title "Files", volume 3 and a package named Tools it gives "Files:
// Disc 3, Tools", if resource 10001 reads "Disc". A null title counts as empty.
IString AVaskWindow::frameTitle(const char *title)
{
  IString result = title ? title : "";
  if (aDescriptor && aDescriptor->desFileCreated) return result;
  if (!package) return result;
  result += ": " + getResourceString(10001) + " " + package->volNum();
  // The name is stripped only for the test, so that a name of blanks adds no dangling comma; a
  // real name is appended as it stands.
  if (!IString::stripBlanks(package->packageName()).isEmpty()) result += ", " + package->packageName();
  return result;
}

AVaskWindow::AVaskWindow(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &framing,
                         const Style &style, const char *title, Boolean mainView)
    : IFrameWindow(id, parent, owner, framing, style, frameTitle(title)), mainView_(mainView)
{
  // Must come before the IAcceleratorTable below, which looks the table up by its id.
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

  infoText_->setText(getResourceString(10012));
  infoText_->enableWordWrap();
  infoText_->setMinimumSize(ISize(10, 40));
  spacerText_->setText("  ");
  positionText_->setText(IString(std::string(15, ' ')));
  // The grid has two columns and three rows: the info text spans row 1, the spacer and the
  // position field share row 2, and the container spans row 3. Only column 1 and row 3 are made
  // expandable, so the container takes the extra space when the window grows.
  cellCanvas_->addToCell(infoText_, 1, 1, 2, 1);
  cellCanvas_->addToCell(spacerText_, 1, 2, 1, 1);
  cellCanvas_->addToCell(positionText_, 2, 2, 1, 1);
  cellCanvas_->addToCell(container_, 1, 3, 2, 1);
  cellCanvas_->setColumnWidth(1, IMultiCellCanvas::defaultCellWidth(), true);
  cellCanvas_->setRowHeight(3, IMultiCellCanvas::defaultCellHeight(), true);

  container_->showDetailsView();
  // The same test, with the same default of extended selection, sets the check marks in
  // buildMenuBar(). Change both together, or the menu will show a mode that the container is not
  // in.
  if (!vaskProfile || vaskProfile->selectionType() == AProfileObject::extendedSelection)
    container_->setExtendedSelection();
  else
    container_->setMultipleSelection();
  const IColor lavender(247, 236, 255);
  for (IWindow *w : {static_cast<IWindow *>(container_), static_cast<IWindow *>(infoText_),
                     static_cast<IWindow *>(spacerText_), static_cast<IWindow *>(positionText_)})
    w->setBackgroundColor(lavender);

  // The character sizes are 0 until this point. The column widths are computed from them, so the
  // sizing methods give useful results only after this constructor has finished.
  const IFont font(infoText_);
  characterHeight_ = font.maxCharHeight();
  characterWidth_ = font.avgCharWidth();
  if (appIcon != IPointerHandle()) setIcon(appIcon);
  setWaitPointer(false);
}

// Takes the window apart in an order that leaves no one using a freed part: threads first, then
// handlers, then the container's contents, then the menu bar and accelerators.
AVaskWindow::~AVaskWindow()
{
  // Operations on threads work with the container and this window's members, so they must have
  // ended before any of these go.
  stopOperations();
  try {
    ICommandHandler::stopHandlingEventsFor(this);
    ICnrHandler::stopHandlingEventsFor(container_);
    ICnrMenuHandler::stopHandlingEventsFor(container_);
    ICnrMenuHandler::stopHandlingEventsFor(this);
    stopHandlingNotificationsFor(*this);
    if (container_) container_->removeAllObjects();
    // The container was given plain pointers to the columns, while columns_ owns them. They are
    // taken out here, before the members are destroyed, so that the container does not keep
    // pointers to freed columns.
    for (auto &c : columns_)
      if (c && container_) container_->removeColumn(c.get());
    menuBar_.reset();
    acceleratorTable_.reset();
  } catch (const IException &exception) {
    // The exception is reported and goes no further, because one that left a destructor would end
    // the program.
    showExceptionMessage("AVaskWindow::~AVaskWindow()", exception);
  }
}

// Which items exist depends on library management and on whether the receiver runs installed. Code
// that enables, disables or checks an item must allow for its absence, as with editTitleItem,
// openSourceItem and refreshItem.
void AVaskWindow::buildMenuBar()
{
  IMenuBar &m = *menuBar_;
  const bool lm = usingLibraryManagement();
  const bool installed = vaskProfile && vaskProfile->runningInstalled();
  m.addSubmenu(fileMenu, getResourceString(10029));
  m.addText(addItem, getResourceString(10030), fileMenu);
  m.addText(removeItem, getResourceString(10031), fileMenu);
  m.addText(openItem, getResourceString(10032), fileMenu);
  if (lm) m.addText(editTitleItem, getResourceString(10082), fileMenu);
  m.addText(viewContentsItem, getResourceString(10033), fileMenu);
  m.addSeparator(fileMenu);
  m.addText(saveAsItem, getResourceString(10034), fileMenu);
  m.addText(describeItem, getResourceString(10035), fileMenu);
  if (installed) m.addText(openSourceItem, getResourceString(10083), fileMenu);
  // The tab separates the item text from the key name. The name is written out here and must agree
  // with the F3 entry in registerAccelerators().
  m.addText(closeItem, getResourceString(10036) + "\tF3", fileMenu);

  m.addSubmenu(processMenu, getResourceString(10037));
  m.addText(copyItem, getResourceString(10038), processMenu);
  IString ftpText = getResourceString(10039);
  // A true lm already implies a profile, but the repository may still be null and is tested before
  // its access method is read. In all other cases the item keeps its general text.
  if (lm && vaskProfile->repository() && vaskProfile->repository()->accessMethod() == 0)
    ftpText = "FTP to " + vaskProfile->repository()->ftpHost();
  m.addText(ftpItem, ftpText, processMenu);
  m.addText(nfsItem, getResourceString(10040), processMenu);
  m.addText(sendItem, getResourceString(10041), processMenu);

  m.addSubmenu(viewsMenu, getResourceString(10042));
  m.addText(productsItem, getResourceString(10043), viewsMenu);
  m.addText(shelvesItem, getResourceString(10044), viewsMenu);
  m.addText(filesItem, getResourceString(10045), viewsMenu);
  m.addText(treeItem, getResourceString(10046), viewsMenu);
  if (installed) {
    m.addSeparator(viewsMenu);
    m.addText(refreshItem, "Refresh", viewsMenu);
  }

  m.addSubmenu(sortMenu, getResourceString(10047));
  m.addText(categorySortItem, getResourceString(10048), sortMenu);
  m.addText(fileDateSortItem, getResourceString(10049), sortMenu);
  m.addText(shelfDateSortItem, getResourceString(10050), sortMenu);
  m.addText(fileNameSortItem, getResourceString(10051), sortMenu);
  m.addText(shelfNameSortItem, getResourceString(10052), sortMenu);
  m.addText(languageSortItem, getResourceString(10053), sortMenu);
  // The status sort has two possible places and texts: here without library management, or after
  // the size sort with it. The two conditions exclude each other, so the id is added exactly once.
  if (!lm) m.addText(statusSortItem, getResourceString(10054), sortMenu);
  m.addText(orderNumberSortItem, getResourceString(10055), sortMenu);
  m.addText(productNumberSortItem, getResourceString(10056), sortMenu);
  m.addText(sizeSortItem, getResourceString(10057), sortMenu);
  if (lm) m.addText(statusSortItem, getResourceString(10084), sortMenu);
  m.addText(titleSortItem, getResourceString(10058), sortMenu);
  m.addText(fileTypeSortItem, getResourceString(10059), sortMenu);

  m.addSubmenu(filterMenu, getResourceString(10060));
  m.addText(showAllItem, getResourceString(10061), filterMenu);
  m.addText(newOrUpdatedItem, getResourceString(lm ? 10085 : 10086), filterMenu);
  m.addText(filterItem, getResourceString(10062), filterMenu);

  m.addSubmenu(findMenu, getResourceString(10063));
  m.addText(findFirstItem, getResourceString(10064), findMenu);
  m.addText(findNextItem, getResourceString(10065), findMenu);
  m.addText(findPreviousItem, getResourceString(10066), findMenu);
  // A new window has no find cursor yet, so there is nothing to continue from in either direction.
  m.disableItem(findNextItem);
  m.disableItem(findPreviousItem);

  m.addSubmenu(optionsMenu, getResourceString(10067));
  m.addText(selectAllItem, getResourceString(10068), optionsMenu);
  m.addText(deselectAllItem, getResourceString(10069), optionsMenu);
  m.addSeparator(optionsMenu);
  m.addText(expandItem, getResourceString(10070), optionsMenu);
  m.addText(collapseItem, getResourceString(10071), optionsMenu);
  m.addText(extendedItem, getResourceString(10087), optionsMenu);
  m.addText(multipleItem, getResourceString(10088), optionsMenu);
  const bool extended = !vaskProfile || vaskProfile->selectionType() == AProfileObject::extendedSelection;
  m.checkItem(extendedItem, extended);
  m.checkItem(multipleItem, !extended);

  m.addSubmenu(helpMenu, getResourceString(10072));
  m.addText(generalHelpItem, getResourceString(10073), helpMenu);
  m.addText(windowHelpItem, getResourceString(10074), helpMenu);
}

// Makes every column of the pool, whether or not the view will show it; addColumns() later puts
// the chosen ones into the container. The table's rows may stand in any order because each carries
// its index, but every Column value needs a row, or its entry in columns_ stays null.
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
  const IString statusHeading = usingLibraryManagement() ? IString("Status") : getResourceString(10014);
  const Def defs[] = {
      {statusColumn, C::textOf(&baseObject::chgStat), statusHeading, A::left},
      {fileDateColumn, C::textOf(&fileObject::fileDateString), getResourceString(10015), A::left},
      {fileNameColumn, C::textOf(&baseObject::fileName), getResourceString(10016), A::left},
      {filesColumn, C::textOf(&groupObject::filesText), getResourceString(10017), A::right},
      {fileTypeColumn, C::textOf(&baseObject::fileType), getResourceString(10018), A::left},
      {shelfDateColumn, C::textOf(&groupObject::groupDateString), getResourceString(10019), A::left},
      {shelfNameColumn, C::textOf(&groupObject::groupName), getResourceString(10020), A::left},
      {languageColumn, C::textOf(&fileObject::language), getResourceString(10021), A::left},
      {categoryColumn, C::textOf(&baseObject::objectType), getResourceString(10022), A::left},
      {orderNumberColumn, C::textOf(&fileObject::orderNumber), getResourceString(10023), A::left},
      {productNumberColumn, C::textOf(&prodObject::productNumber), getResourceString(10024), A::left},
      {shelvesColumn, C::textOf(&prodObject::shelvesText), getResourceString(10025), A::right},
      {sizeColumn, C::textOf(&baseObject::sizeText), getResourceString(10026), A::right},
      {titleColumn, C::textOf(&baseObject::title), getResourceString(10027), A::left},
      {levelColumn, C::textOf(&prodObject::verRelMod), getResourceString(10028), A::left},
  };
  for (const Def &d : defs) {
    // The title is the only column built with a store function, so it is the only one through
    // which an edited text can get back into the object.
    if (d.which == titleColumn)
      columns_[d.which] = std::make_unique<C>(d.fn, C::storeWith(&baseObject::setTitle), d.heading,
                                              C::DataStyle::string, d.align);
    else
      columns_[d.which] = std::make_unique<C>(d.fn, d.heading, C::DataStyle::string, d.align);
    columns_[d.which]->showSeparators(C::bothSeparators);
  }
}

// The columns are added in the order given, and the container gets plain pointers; ownership stays
// with columns_.
void AVaskWindow::addColumns(const std::vector<Column> &order)
{
  for (Column c : order) container_->addColumn(columns_[c].get());
}

void AVaskWindow::sizeTitleColumnAndSplit()
{
  columns_[titleColumn]->setDisplayWidth(90 * characterWidth());
  unsigned long split = 60 * characterWidth();
  // Half the profile's rectangle is the upper limit of the split, not half the window's present
  // width. With characters 8 wide the split starts at 480: a view 800 wide lowers it to 400, while
  // one 1200 wide leaves it at 480.
  const unsigned long half = static_cast<unsigned long>(defaultFramingSpec().width()) / 2;
  if (half <= split) split = half;
  container_->setDetailsViewSplit(columns_[titleColumn].get(), split);
}

void AVaskWindow::sizeStatusColumn()
{
  // The sample is measured in the container's own font, because the cells are drawn there;
  // characterWidth() comes from the info text's font and serves only for the margins. A sample 70
  // wide with characters 8 wide gives 86.
  const IFont font(container_);
  const IString sample = usingLibraryManagement() ? getResourceString(10422) : IString("Status New");
  // Two average characters for the cell's margins.
  columns_[statusColumn]->setDisplayWidth(font.textWidth(sample) + 2 * characterWidth());
}

// Kept apart from the constructor because virtual calls made there would not reach a derived
// view's overrides. Call it once the window is fully constructed.
AVaskWindow &AVaskWindow::initializePart()
{
  makeConnections();
  return *this;
}

// The destructor detaches each handler attached here, so keep the two lists in step. The menu
// handler is attached twice: to the container for pop-up menus and to the window for the menu bar.
// The window also observes itself, to follow its own moves and size changes.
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

// The window passes itself as event data, so an observer can tell which window is asking.
void AVaskWindow::publish(const INotificationId &id) { notifyObservers(id, IEventData(this)); }

// Uses the same resource numbers as the menu bar, so an item reads alike in both places. An id
// without a prepared text gives an empty string.
IString AVaskWindow::preparedItemText(unsigned long item) const
{
  switch (item) {
    case addItem: return getResourceString(10030);
    case viewContentsItem: return getResourceString(10033);
    case openItem: return getResourceString(10032);
    case removeItem: return getResourceString(10031);
    case editTitleItem: return getResourceString(10082);
    default: return IString();
  }
}

// ---- events ---------------------------------------------------------------

bool AVaskWindow::command(ICommandEvent &event)
{
  // Returning true ends the handling of the event, whatever the called operation returned; ids not
  // known here give false and are left to other handlers.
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
  // The sort ids form two ranges with a gap at 16042, which no item uses. The key is the distance
  // from 16034: the status sort gives 1, the language sort 7, the category sort 9 and the title
  // sort 13. Renumbering the items changes the keys that sort() receives.
  if ((id >= statusSortItem && id <= languageSortItem) || (id >= categorySortItem && id <= titleSortItem)) {
    sort(static_cast<char>(id - 16034), true);
    return true;
  }
  return false;
}

bool AVaskWindow::systemCommand(ICommandEvent &event)
{
  // Only the close command is taken over; the others, such as restore and minimise, keep their
  // default handling.
  if (event.commandId() != ICommandEvent::systemClose) return false;
  closeView();
  return true;
}

bool AVaskWindow::enter(ICnrEvent &event) { return event.object() != nullptr; }

bool AVaskWindow::cursoredChanged(ICnrEmphasisEvent &event)
{
  auto *object = dynamic_cast<baseObject *>(event.object());
  // The event comes both for the object that loses the cursor and for the one that gets it; only
  // the latter has a position to show. While trackCursor_ is false, cursor moves leave the
  // position field alone.
  if (trackCursor_ && object && event.acquired()) showPosition(sequenceNumber(object));
  return false;
}

bool AVaskWindow::scrolled(ICnrEvent &)
{
  // Zero is also what sequenceNumber() gives for no object, so after scrolling no particular
  // object's number is passed on.
  showPosition(0);
  return false;
}

bool AVaskWindow::makePopUpMenu(IMenuEvent &) { return false; }

bool AVaskWindow::menuShowing(IMenuEvent &, ISubmenu &submenu)
{
  // A pop-up menu's own items come as the menu itself (id 0) or by its id.
  if (submenu.id() == popUpMenuId || submenu.id() == 0) {
    if (!popUpObject_) return false;
    // Read before the cursor moves, so that it holds the state in which the user opened the menu.
    // It decides whether a command acts on this object alone or on the whole selection.
    popUpObjectSelected_ = container_->isSelected(popUpObject_);
    container_->setCursor(popUpObject_);
    showPosition(sequenceNumber(popUpObject_));
    return true;
  }
  // Opening a menu of the menu bar forgets the last pop-up object; otherwise the next command
  // could act on that object instead of the selection. This comes before the calls below, so they
  // already see the cleared state.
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
  // Events from other notifiers are ignored. The cast goes through IFrameWindow to reach the
  // notifier part of this object, so that the two addresses can be compared.
  if (&event.notifier() != static_cast<INotifier *>(static_cast<IFrameWindow *>(this))) return *this;
  if (id == IWindow::positionId || id == IWindow::sizeId) {
    // The rectangle of a minimised, maximised or hidden window is not stored, so the profile keeps
    // the last normal one. The restore branch below relies on this when it moves the window back.
    if (!isMinimized() && !isMaximized() && isVisible()) storeRectangle(rect());
  } else if (id == IWindow::systemCommandId && event.eventData().asUnsignedLong() == ICommandEvent::systemRestore) {
    if (vaskProfile) moveSizeTo(vaskProfile->viewWinRectangle());
  }
  return *this;
}

void AVaskWindow::selectAll(Boolean select)
{
  setWaitPointer(true);
  ASelectAllFn fn(container_, select);
  container_->applyToAllObjects(fn);
  setWaitPointer(false);
}

void AVaskWindow::showGeneralHelp() { startReceiverViewer(usingLibraryManagement() ? "KVTMGMT " : "KVTVASK ", "DOROD"); }
void AVaskWindow::helpForWindow() { startReceiverViewer("KVTVASK ", "DOROD"); }

IPoint AVaskWindow::mapToDesktop(const IPoint &point)
{
  // Does more than convert: it also remembers the point and moves the mouse pointer there, so do
  // not call it for the coordinates alone.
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

// Keeps the container, the profile and the two check marks in step, as setMultipleSelection() does
// for the other mode. Windows opened later read the mode from the profile; without one the choice
// lasts only as long as this window.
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

// The base window transfers nothing. These four are defaults for the views to override, and
// command() ignores what they return.
IBase::Boolean AVaskWindow::copyProcess() { return true; }
IBase::Boolean AVaskWindow::ftpProcess() { return true; }
IBase::Boolean AVaskWindow::nfsProcess() { return true; }
IBase::Boolean AVaskWindow::sendProcess() { return true; }
void AVaskWindow::processMenuShowing() {}
void AVaskWindow::sortMenuShowing() {}

// The qualified call takes baseObject's own number even if a derived class overrides the method;
// setSequenceNumber() writes it the same way. A null object gives 0.
int AVaskWindow::sequenceNumber(baseObject *object) const { return object ? object->baseObject::sequenceNumber() : 0; }
void AVaskWindow::setSequenceNumber(baseObject *object, int number)
{
  if (object) object->baseObject::setSequenceNumber(number);
}

void AVaskWindow::setWaitPointer(Boolean on)
{
  // Calls are not counted: the first call with false brings back the default pointer, even if an
  // outer operation that also set the wait pointer is still running.
  setMousePointer(on ? iPointerWait : IPointerHandle());
}

// Only announces the wish; the window does not refill itself here.
void AVaskWindow::refreshView() { publish(refresh); }
