#pragma once

// INotebook: pages behind tabs, one shown at a time. A page shows a window
// (usually a canvas created as a child of the notebook); with an automatic
// page size the window fills the page. The page list is kept on the
// program's side, so questions about pages are answered at once. When the
// notebook turns to another page, whether the user chose its tab or the
// program turned to it, the page handlers hear of it on the notebook's
// thread; adding pages does not count as turning.

#include "platform/base/isize.h"
#include "platform/base/istring.h"
#include "platform/ui/icontrol.h"
#include "platform/ui/ipagehandle.h"

#include <memory>

namespace kvt::ui {
struct NotebookShared;
}

class INotebook : public IControl {
public:
  static Style defaultStyle();  // visible, tab stop

  class PageSettings {
  public:
    enum Attribute : unsigned long { noAttribute = 0, majorTab = 1, minorTab = 2, autoPageSize = 4 };
    explicit PageSettings(const IString &tabText = IString(), unsigned long attributes = majorTab | autoPageSize);
    IString tabText() const { return tabText_; }
    PageSettings &setTabText(const IString &text);
    unsigned long attributes() const { return attributes_; }
    bool isAutoPageSize() const { return (attributes_ & autoPageSize) != 0; }

  private:
    IString tabText_;
    unsigned long attributes_;
  };

  INotebook(unsigned long id, IWindow *parent, IWindow *owner, const IRectangle &rect = IRectangle(),
            const Style &style = defaultStyle());
  ~INotebook() override;

  IPageHandle addFirstPage(const PageSettings &settings, IWindow *window = nullptr);
  IPageHandle addLastPage(const PageSettings &settings, IWindow *window = nullptr);
  IPageHandle addPageAfter(const PageSettings &settings, const IPageHandle &after, IWindow *window = nullptr);
  // The page's window stays; it is no longer shown in the notebook.
  INotebook &removePage(const IPageHandle &page);
  INotebook &removeAllPages();

  INotebook &setPageWindow(const IPageHandle &page, IWindow *window);
  IWindow *window(const IPageHandle &page) const;
  INotebook &setTabText(const IPageHandle &page, const IString &text);
  IString tabText(const IPageHandle &page) const;

  INotebook &turnToPage(const IPageHandle &page);
  IPageHandle topPage() const;
  IPageHandle firstPage() const;
  IPageHandle lastPage() const;
  IPageHandle nextPage(const IPageHandle &page) const;      // invalid after the last
  IPageHandle previousPage(const IPageHandle &page) const;  // invalid before the first
  unsigned long totalPages() const;
  bool isEmpty() const { return totalPages() == 0; }
  // 1 for the first page; 0 when the notebook has no such page.
  unsigned long positionOf(const IPageHandle &page) const;

  INotebook &setMajorTabSize(const ISize &size);
  ISize majorTabSize() const;

private:
  IPageHandle insertPage(const PageSettings &settings, long position, IWindow *window);
  std::shared_ptr<kvt::ui::NotebookShared> n_;
};
