/*
 * Builds a notebook window that edits the block sizes held in a package. The constructor walks the
 * package's item set and makes one page per entry, and storeBlocksizes later walks the set again
 * and writes each page's text back. Pages and entries are matched by position alone, so the set
 * must keep its order and its entries while the window is open. The buttons do nothing until
 * initializePart has registered the window as its own command handler. Closing ends in dismiss,
 * with 1 after storing and 0 after Cancel.
 */
#include "transfer/ablocksizenotebook.h"

#include "foundation/pkgobject.h"
#include "foundation/texts.h"
#include "foundation/windowlayer.h"
#include "platform/ui/icanvas.h"
#include "platform/ui/icolor.h"
#include "platform/ui/icombobox.h"
#include "platform/ui/icommandevent.h"
#include "platform/ui/ipushbutton.h"
#include "platform/ui/istatictext.h"
#include "transfer/progressscale.h"

namespace {

constexpr unsigned long titleText = 11501;  // "DPX Blocksize Notebook"
constexpr unsigned long blankText = 11502;  // "Blocksize on the %s page cannot be blank"
constexpr unsigned long closeText = 10303;  // "C&lose"
constexpr unsigned long cancelText = 10306; // "&Cancel"
constexpr long frameWidth = 560;
constexpr long frameHeight = 435;
const IColor paleGrey(192, 192, 192);
const IColor black(0, 0, 0);

// Page controls, numbered in their order of creation.
enum PageId : unsigned long { pageCanvasId = 1, blocksizeLabelId, blocksizeListId, formatLabelId, lengthLabelId,
                              // Every page reuses these numbers, since each page's controls are
                              // children of its own canvas.
                              formatTextId, lengthTextId };

IStaticText *blackText(unsigned long id, ICanvas *canvas, const IRectangle &where, const IString &text)
{
  auto *control = new IStaticText(id, canvas, canvas, where);
  control->setForegroundColor(black);
  control->setText(text);
  return control;
}

}  // namespace

ABlocksizePage::ABlocksizePage(IString fileType, IString recordFormat, IString recordLength, IString blocksize,
                               INotebook *notebook)
    : name_(fileType), notebook_(notebook)
{
  canvas_ = new ICanvas(pageCanvasId, notebook, notebook);
  canvas_->setBackgroundColor(paleGrey);
  blocksizeLabel_ = blackText(blocksizeLabelId, canvas_, IRectangle(IPoint(18, 222), ISize(125, 25)), "DPX Blocksize:");
  // The list's area is 222 by 108 at (160, 140) with its drop-down part;
  // the field itself stands at the top of that area, beside its label.
  blocksizeList_ = new IComboBox(blocksizeListId, canvas_, canvas_, IRectangle(IPoint(160, 221), ISize(222, 27)),
                                 IComboBox::defaultStyle());
  formatLabel_ = blackText(formatLabelId, canvas_, IRectangle(IPoint(18, 140), ISize(135, 25)), "Record Format:");
  lengthLabel_ = blackText(lengthLabelId, canvas_, IRectangle(IPoint(18, 108), ISize(135, 25)), "Record Length:");
  // Exactly "F" counts as fixed and shows "FBS" with six choices; any other format, an empty one
  // included, shows "VB" with two.
  const bool fixed = recordFormat == "F";
  formatText_ = blackText(formatTextId, canvas_, IRectangle(IPoint(160, 140), ISize(60, 25)), fixed ? "FBS" : "VB");
  lengthText_ = blackText(lengthTextId, canvas_, IRectangle(IPoint(160, 107), ISize(102, 25)), recordLength);
  // Called during construction, these virtual functions run this class's versions; an override in
  // a derived class is not reached.
  if (fixed)
    addFixedChoices(blocksizeList_);
  else
    addVariableChoices(blocksizeList_);
  if (!blocksize.isEmpty()) blocksizeList_->setText(blocksize);
  page_ = notebook->addLastPage(INotebook::PageSettings(fileType), canvas_);
}

// The page leaves the notebook while its canvas still exists, and the controls go before the
// canvas that is their parent. The notebook must therefore outlive its pages.
ABlocksizePage::~ABlocksizePage()
{
  if (notebook_) notebook_->removePage(page_);
  delete lengthText_;
  delete formatText_;
  delete lengthLabel_;
  delete formatLabel_;
  delete blocksizeList_;
  delete blocksizeLabel_;
  delete canvas_;
}

void ABlocksizePage::addVariableChoices(IComboBox *list)
{
  list->addAsLast("8000 (DA3)");
  list->addAsLast("8200 (DB1)");
}

void ABlocksizePage::addFixedChoices(IComboBox *list)
{
  list->addAsLast("24576 (DB1)");
  list->addAsLast("20480 (DA1,DA2)");
  list->addAsLast("16384 (DA3)");
  list->addAsLast("12288 (DB2,DB3)");
  list->addAsLast(" 8192 (DC1)");
  list->addAsLast(" 4096 (Other)");
}

IRectangle ABlocksizeNotebook::defaultFramingSpec()
{
  const ISize desktop = kvt::foundation::desktopSize();
  // Halving the spare room centres the frame: on a 1920 by 1080 desktop the origin is (680, 322),
  // the odd half pixel being dropped.
  return IRectangle(IPoint((desktop.width() - frameWidth) / 2, (desktop.height() - frameHeight) / 2),
                    ISize(frameWidth, frameHeight));
}

IString ABlocksizeNotebook::defaultTitle() { return getResourceString(titleText); }

ABlocksizeNotebook::ABlocksizeNotebook(IWindow *owner, unsigned long id, IWindow *parent,
                                       const IRectangle &rectangle, const IFrameWindow::Style &style,
                                       const char *title)
    : IFrameWindow(id, parent, owner, rectangle, style, title)
{
  canvas_ = new ICanvas(id + canvasOffset, this, this);
  canvas_->setBackgroundColor(paleGrey);
  setClient(canvas_);
  notebook_ = new INotebook(notebookId, canvas_, canvas_, IRectangle(IPoint(10, 50), ISize(535, 350)));
  notebook_->setMajorTabSize(ISize(100, 30));
  close_ = new IPushButton(id + closeOffset, canvas_, canvas_, IRectangle(IPoint(90, 5), ISize(63, 30)),
                           IPushButton::defaultStyle() | IWindow::tabStop);
  close_->setText(getResourceString(closeText));
  cancel_ = new IPushButton(id + cancelOffset, canvas_, canvas_, IRectangle(IPoint(190, 5), ISize(63, 30)),
                            IPushButton::defaultStyle() | IWindow::tabStop);
  cancel_->setText(getResourceString(cancelText));

  if (package) {
    int k = 0;
    for (const associatedItems &entry : package->itemSet) {
      // Entries past the limit get no page, and storeBlocksizes leaves them as they are.
      if (k == maxPages) break;
      pages_[k++] = new ABlocksizePage(entry.getItem(), entry.getDPXFmt(), entry.getDPXLen(), entry.getBlocksize(),
                                       notebook_);
    }
  }
}

// Event handling stops before anything is deleted. Pages go before the notebook because their
// destructors call removePage on it; unused slots are null, which delete accepts.
ABlocksizeNotebook::~ABlocksizeNotebook()
{
  stopHandlingEventsFor(this);
  for (ABlocksizePage *&page : pages_) {
    delete page;
    page = nullptr;
  }
  delete cancel_;
  delete close_;
  delete notebook_;
  delete canvas_;
}

ABlocksizeNotebook &ABlocksizeNotebook::initializePart() { return makeConnections(); }

ABlocksizeNotebook &ABlocksizeNotebook::makeConnections()
{
  enableNotification();
  notebook_->enableNotification();
  handleEventsFor(this);
  return *this;
}

bool ABlocksizeNotebook::storeBlocksizes()
{
  if (package) {
    ISet<associatedItems>::Cursor cursor(package->itemSet);
    int k = 1;
    // k counts from 1 as page() does, so entry k belongs to pages_[k - 1].
    for (cursor.setToFirst(); cursor.isValid() && k <= maxPages; cursor.setToNext(), ++k) {
      ABlocksizePage *page = pages_[k - 1];
      if (!page) break;
      const IString text = page->blocksizeList()->text();
      if (text.isEmpty()) {
        // The page's name fills the message first; passing the result through "%s" keeps a percent
        // sign in it from being read as a format. Returning before dismiss leaves the window open
        // for another try.
        const IString message = kvt::transfer::fillText(getResourceString(blankText), {page->name()});
        showErrorMessage("%s", message.str().c_str());
        return false;
      }
      package->itemSet.elementAt(cursor).setBlocksize(text);
    }
  }
  dismiss(1);
  return true;
}

bool ABlocksizeNotebook::command(ICommandEvent &event)
{
  // Button ids are the window's id plus an offset: with id 500, Close arrives as 509 and gives 9.
  // A smaller id wraps round to a huge unsigned number and matches neither button.
  const unsigned long offset = event.commandId() - id();
  if (offset == closeOffset) {
    storeBlocksizes();
    return true;
  }
  if (offset == cancelOffset) {
    dismiss(0);
    return true;
  }
  return false;
}

bool ABlocksizeNotebook::systemCommand(ICommandEvent &event)
{
  if (event.commandId() != ICommandEvent::systemClose) return false;
  storeBlocksizes();
  // True is returned even when storing was refused, so the default close does not follow and the
  // window stays.
  return true;
}
