/*
 * Keeps a notebook's pages twice: as a list the program reads and changes under a mutex, and as
 * tabs of a Qt widget that follow through queued calls. A change alters the list first, releases
 * the lock and then queues the matching widget step, which finds its tab by page handle because
 * positions may have moved by then. In the other direction, the widget's change of current tab
 * updates the shared top page and posts a select event to the owner thread. Both sides hold the
 * same shared state.
 */
#include "platform/ui/inotebook.h"

#include "platform/ui/internal/qtbridge.h"
#include "platform/ui/internal/windowstate.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kvt::ui {

// Shared by the INotebook object and its widget, so it lasts until both have let go of it. The
// mutex guards the page list, top, nextHandle and tabSize; state is set once in the constructor,
// before the widget exists.
struct NotebookShared {
  struct Page {
    IPageHandle handle;
    IString tabText;
    // Kept as given for window() to return; the notebook does not own it.
    IWindow *window = nullptr;
    bool autoSize = true;
  };

  std::shared_ptr<WindowState> state;
  mutable std::mutex mutex;
  std::vector<Page> pages;
  IPageHandle top;
  // Only ever counts up, so the handle of a removed page is not handed to a later one.
  unsigned long nextHandle = 1;
  ISize tabSize;

  std::vector<Page>::iterator find(const IPageHandle &page)
  {
    return std::find_if(pages.begin(), pages.end(), [&](const Page &p) { return p.handle == page; });
  }
  std::vector<Page>::const_iterator find(const IPageHandle &page) const
  {
    return std::find_if(pages.begin(), pages.end(), [&](const Page &p) { return p.handle == page; });
  }
};

namespace {

// The tabs. Windows created as children of the notebook wait in a hidden
// holder until they become a page's window.
class NotebookWidget : public QTabWidget {
public:
  NotebookWidget(QWidget *parent, std::shared_ptr<NotebookShared> shared)
      : QTabWidget(parent), shared_(std::move(shared)), holder_(new QWidget(this))
  {
    holder_->hide();
    connect(this, &QTabWidget::currentChanged, this, [this](int index) { turned(index); });
  }

  QWidget *holder() const { return holder_; }

  // Adds an empty page widget that carries its handle as a property, which indexOf() and turned()
  // read back. The layout has no margins, so an automatically sized window fills the page to its
  // edges.
  void insert(IPageHandle handle, int position, const QString &text)
  {
    auto *page = new QWidget;
    page->setProperty("kvtPage", QVariant::fromValue<qulonglong>(handle.asUnsignedLong()));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // QTabWidget reports a current change when its first tab goes in; the flag makes turned()
    // ignore it, since adding a page is no page turn.
    adding_ = true;
    insertTab(position, page, text);
    adding_ = false;
  }

  // Searches by the stored handle, as tab positions shift with insertions and removals. Gives -1
  // when the tab is gone, which callers must check.
  int indexOf(IPageHandle handle) const
  {
    for (int i = 0; i < count(); ++i)
      if (widget(i)->property("kvtPage").toULongLong() == handle.asUnsignedLong())
        return i;
    return -1;
  }

  // Replaces what the page shows. The previous window goes back to the holder first, so a null
  // window, or one whose widget no longer exists, leaves the page empty.
  void setWindow(IPageHandle handle, const std::shared_ptr<WindowState> &window, bool autoSize)
  {
    int index = indexOf(handle);
    if (index < 0)
      return;
    QWidget *page = widget(index);
    returnWindowToHolder(page);
    QWidget *w = window ? window->widget.data() : nullptr;
    if (!w)
      return;
    // Reparenting hides a widget in Qt, so the wanted visibility is read from the property and
    // applied again once the widget is in the page.
    bool hidden = w->property("kvtHidden").toBool();
    // In the layout the window follows the page's size; as a plain child it keeps its own.
    if (autoSize)
      page->layout()->addWidget(w);
    else
      w->setParent(page);
    w->setVisible(!hidden);
  }

  void remove(IPageHandle handle)
  {
    int index = indexOf(handle);
    if (index < 0)
      return;
    QWidget *page = widget(index);
    // Must come before the delete: a Qt parent deletes its children, and the window's widget has
    // to outlive the page.
    returnWindowToHolder(page);
    removeTab(index);
    delete page;
  }

private:
  // A page's window is its one child widget; it waits in the holder while no
  // page shows it.
  void returnWindowToHolder(QWidget *page)
  {
    for (QWidget *child : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
      page->layout()->removeWidget(child);
      child->setParent(holder_);
    }
  }

  // Runs on the Qt side for a clicked tab as well as for setCurrentIndex() from turnToPage(). An
  // index below 0 means that no tab is left, so there is no page to report.
  void turned(int index)
  {
    if (adding_ || index < 0)
      return;
    IPageHandle handle(static_cast<unsigned long>(widget(index)->property("kvtPage").toULongLong()));
    {
      // Held only for the assignment and released before the event is posted.
      std::lock_guard guard(shared_->mutex);
      shared_->top = handle;
    }
    postToOwner(shared_->state, [handle](IWindow &window) {
      IEvent event(&window, kvt::ui::pageSelectEventId, IEventParameter1(handle.asUnsignedLong()));
      dispatchEvent(window, event, false, false);
    });
  }

  // Keeps the page data alive for turned() even when the INotebook object has already let go of
  // it.
  std::shared_ptr<NotebookShared> shared_;
  QWidget *holder_;
  bool adding_ = false;
};

} // namespace
} // namespace kvt::ui

using kvt::ui::NotebookShared;
using kvt::ui::NotebookWidget;

INotebook::Style INotebook::defaultStyle()
{
  return IWindow::visible | IWindow::tabStop;
}

INotebook::PageSettings::PageSettings(const IString &tabText, unsigned long attributes)
    : tabText_(tabText), attributes_(attributes)
{
}

INotebook::PageSettings &INotebook::PageSettings::setTabText(const IString &text)
{
  tabText_ = text;
  return *this;
}

INotebook::INotebook(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect, const Style &style)
    : n_(std::make_shared<NotebookShared>())
{
  (void)owner;
  setId(id);
  // Has to be set before createWidget(), whose callback uses it to register the holder as the area
  // where child windows are created. The callback captures the shared state rather than this, so
  // it does not depend on the notebook object.
  n_->state = windowState();
  auto shared = n_;
  kvt::ui::createWidget(*this, parent, rect, style, [shared](QWidget *area) -> QWidget * {
    auto *widget = new NotebookWidget(area, shared);
    shared->state->childArea = widget->holder();
    return widget;
  });
}

INotebook::~INotebook() = default;

// All the add functions end here. The page is in the list when this returns, while its tab follows
// in a queued call.
IPageHandle INotebook::insertPage(const PageSettings &settings, long position, IWindow *window)
{
  IPageHandle handle;
  int at;
  {
    std::lock_guard guard(n_->mutex);
    handle = IPageHandle(n_->nextHandle++);
    NotebookShared::Page page{handle, settings.tabText(), window, settings.isAutoPageSize()};
    auto size = static_cast<long>(n_->pages.size());
    // Any position outside 0 to size means the end: with 3 pages, -1 and 7 both give 3, while 1
    // stays 1.
    at = static_cast<int>(position < 0 || position > size ? size : position);
    n_->pages.insert(n_->pages.begin() + at, page);
    // The first page becomes the top page here, because the widget's own report of it is
    // suppressed during insertion.
    if (!n_->top.isValid())
      n_->top = handle;
  }
  QString text = kvt::ui::toQt(settings.tabText());
  // Fetched on the caller's side so that the queued call holds the window's shared state and not
  // the IWindow pointer.
  std::shared_ptr<kvt::ui::WindowState> windowState = window ? window->windowState() : nullptr;
  bool autoSize = settings.isAutoPageSize();
  kvt::ui::withWidget<NotebookWidget>(*this, [handle, at, text, windowState, autoSize](NotebookWidget &w) {
    w.insert(handle, at, text);
    if (windowState)
      w.setWindow(handle, windowState, autoSize);
  });
  return handle;
}

IPageHandle INotebook::addFirstPage(const PageSettings &settings, IWindow *window)
{
  return insertPage(settings, 0, window);
}

IPageHandle INotebook::addLastPage(const PageSettings &settings, IWindow *window)
{
  return insertPage(settings, -1, window);
}

// An unknown page gives -1, which insertPage() takes as the end. The lock is released before that
// call, as the mutex is not recursive and insertPage() locks it again.
IPageHandle INotebook::addPageAfter(const PageSettings &settings, const IPageHandle &after, IWindow *window)
{
  long position;
  {
    std::lock_guard guard(n_->mutex);
    auto it = n_->find(after);
    position = it == n_->pages.end() ? -1 : static_cast<long>(it - n_->pages.begin()) + 1;
  }
  return insertPage(settings, position, window);
}

INotebook &INotebook::removePage(const IPageHandle &page)
{
  {
    std::lock_guard guard(n_->mutex);
    auto it = n_->find(page);
    if (it == n_->pages.end())
      return *this;
    std::size_t index = static_cast<std::size_t>(it - n_->pages.begin());
    n_->pages.erase(it);
    // When the top page goes, its right neighbour takes over, or the new last page if there is
    // none. Of A, B, C, removing B (index 1) leaves C at min(1, 1); removing C (index 2) gives
    // min(2, 1), which is B.
    if (n_->top == page) {
      if (n_->pages.empty())
        n_->top = IPageHandle();
      else
        n_->top = n_->pages[std::min(index, n_->pages.size() - 1)].handle;
    }
  }
  kvt::ui::withWidget<NotebookWidget>(*this, [page](NotebookWidget &w) { w.remove(page); });
  return *this;
}

INotebook &INotebook::removeAllPages()
{
  // Works on a copy of the handles, since removePage() locks the mutex itself and erases from the
  // list that would otherwise be iterated.
  std::vector<IPageHandle> handles;
  {
    std::lock_guard guard(n_->mutex);
    for (const auto &page : n_->pages)
      handles.push_back(page.handle);
  }
  for (const IPageHandle &handle : handles)
    removePage(handle);
  return *this;
}

// A null window empties the page. The autoSize choice made when the page was added also applies to
// the new window.
INotebook &INotebook::setPageWindow(const IPageHandle &page, IWindow *window)
{
  bool autoSize;
  {
    std::lock_guard guard(n_->mutex);
    auto it = n_->find(page);
    if (it == n_->pages.end())
      return *this;
    it->window = window;
    autoSize = it->autoSize;
  }
  std::shared_ptr<kvt::ui::WindowState> windowState = window ? window->windowState() : nullptr;
  kvt::ui::withWidget<NotebookWidget>(
      *this, [page, windowState, autoSize](NotebookWidget &w) { w.setWindow(page, windowState, autoSize); });
  return *this;
}

IWindow *INotebook::window(const IPageHandle &page) const
{
  std::lock_guard guard(n_->mutex);
  auto it = n_->find(page);
  return it == n_->pages.end() ? nullptr : it->window;
}

INotebook &INotebook::setTabText(const IPageHandle &page, const IString &text)
{
  {
    std::lock_guard guard(n_->mutex);
    auto it = n_->find(page);
    if (it == n_->pages.end())
      return *this;
    it->tabText = text;
  }
  QString t = kvt::ui::toQt(text);
  kvt::ui::withWidget<NotebookWidget>(*this, [page, t](NotebookWidget &w) {
    int index = w.indexOf(page);
    if (index >= 0)
      w.setTabText(index, t);
  });
  return *this;
}

IString INotebook::tabText(const IPageHandle &page) const
{
  std::lock_guard guard(n_->mutex);
  auto it = n_->find(page);
  return it == n_->pages.end() ? IString() : it->tabText;
}

INotebook &INotebook::turnToPage(const IPageHandle &page)
{
  {
    std::lock_guard guard(n_->mutex);
    if (n_->find(page) == n_->pages.end())
      return *this;
    // Set at once, so topPage() already answers with this page before the widget has turned. The
    // select event comes later from turned(), and only if the current tab really changes.
    n_->top = page;
  }
  kvt::ui::withWidget<NotebookWidget>(*this, [page](NotebookWidget &w) {
    int index = w.indexOf(page);
    if (index >= 0)
      w.setCurrentIndex(index);
  });
  return *this;
}

IPageHandle INotebook::topPage() const
{
  std::lock_guard guard(n_->mutex);
  return n_->top;
}

IPageHandle INotebook::firstPage() const
{
  std::lock_guard guard(n_->mutex);
  return n_->pages.empty() ? IPageHandle() : n_->pages.front().handle;
}

IPageHandle INotebook::lastPage() const
{
  std::lock_guard guard(n_->mutex);
  return n_->pages.empty() ? IPageHandle() : n_->pages.back().handle;
}

IPageHandle INotebook::nextPage(const IPageHandle &page) const
{
  std::lock_guard guard(n_->mutex);
  auto it = n_->find(page);
  // The order of the tests matters: it + 1 may be formed only when the page was found.
  if (it == n_->pages.end() || it + 1 == n_->pages.end())
    return IPageHandle();
  return (it + 1)->handle;
}

IPageHandle INotebook::previousPage(const IPageHandle &page) const
{
  std::lock_guard guard(n_->mutex);
  auto it = n_->find(page);
  if (it == n_->pages.end() || it == n_->pages.begin())
    return IPageHandle();
  return (it - 1)->handle;
}

unsigned long INotebook::totalPages() const
{
  std::lock_guard guard(n_->mutex);
  return static_cast<unsigned long>(n_->pages.size());
}

unsigned long INotebook::positionOf(const IPageHandle &page) const
{
  std::lock_guard guard(n_->mutex);
  auto it = n_->find(page);
  // The iterator distance counts from 0, so the third page gives 2 + 1 = 3 and 0 stays free for an
  // unknown page.
  return it == n_->pages.end() ? 0 : static_cast<unsigned long>(it - n_->pages.begin()) + 1;
}

INotebook &INotebook::setMajorTabSize(const ISize &size)
{
  {
    std::lock_guard guard(n_->mutex);
    n_->tabSize = size;
  }
  // Negative sizes are raised to 0 for the style sheet only: -5 by 30 becomes min-width 0px and
  // min-height 30px, while majorTabSize() still returns the size as it was set.
  QString sheet = QString("QTabBar::tab { min-width: %1px; min-height: %2px; }")
                      .arg(std::max(0L, size.width()))
                      .arg(std::max(0L, size.height()));
  kvt::ui::withWidget<NotebookWidget>(*this, [sheet](NotebookWidget &w) { w.tabBar()->setStyleSheet(sheet); });
  return *this;
}

ISize INotebook::majorTabSize() const
{
  std::lock_guard guard(n_->mutex);
  return n_->tabSize;
}
