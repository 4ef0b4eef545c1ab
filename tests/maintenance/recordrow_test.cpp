// The rows that the maintenance windows make for catalogue records: one
// row per record and window, columns that read the record through its
// row, and records about to be freed leaving every window's containers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "maintenance/recordrow.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/iframewindow.h"
#include "repository/acatalogfileobject.h"

namespace {

struct Page {
  explicit Page(unsigned long id)
      : frame(id, nullptr, nullptr, IRectangle(100, 100, 500, 300)), container(id + 1, &frame, &frame)
  {
    frame.setClient(&container);
  }
  ~Page() { container.removeAllObjects(); }
  IFrameWindow frame;
  ICnrCtl container;
};

std::unique_ptr<ACatalogFileObject> book(const char *name, const char *title)
{
  return std::make_unique<ACatalogFileObject>(name, "BOO", "BOO", IString("books/") + name + ".boo", title, IDate(),
                                              IDate(), nullptr, nullptr);
}

TEST(RecordRows, EachWindowShowsARecordThroughItsOwnRowUntilTheRecordIsForgotten)
{
  auto kept = book("KEPT", "Kept book");
  auto gone = book("GONE", "Gone book");
  Page notebook(21000);
  Page view(21010);
  RecordRows notebookRows;
  RecordRows viewRows;

  const std::vector<ICnrObj *> rows = notebookRows.rowsFor({kept.get(), gone.get()});
  ASSERT_EQ(rows.size(), 2u);
  // One row per record: asked again, the set gives the rows it made.
  EXPECT_EQ(notebookRows.rowsFor({gone.get(), kept.get()}), (std::vector<ICnrObj *>{rows[1], rows[0]}));
  EXPECT_EQ(notebook.container.addObjects(rows), 2u);
  ICnrObj *goneInView = viewRows.make(gone.get());
  EXPECT_NE(goneInView, rows[1]);  // each window its own
  ASSERT_TRUE(view.container.addObject(goneInView));

  IContainerColumn title(recordText<ACatalogBaseObject>(&ACatalogBaseObject::title),
                         recordStore(&ACatalogBaseObject::setTitle), "Title");
  EXPECT_EQ(title.dataAsString(rows[1]), "Gone book");
  title.storeText(*goneInView, "Renamed");
  EXPECT_EQ(gone->title(), "Renamed");
  EXPECT_EQ(recordAs<ACatalogFileObject>(rows[0]), kept.get());

  RecordRows::forgetRows({gone.get()});
  EXPECT_EQ(notebook.container.objects(), std::vector<ICnrObj *>{rows[0]});
  EXPECT_EQ(view.container.objectCount(), 0u);
  // The forgotten rows stay readable, with no record behind them.
  EXPECT_EQ(recordOf(rows[1]), nullptr);
  EXPECT_EQ(recordOf(goneInView), nullptr);
  EXPECT_EQ(title.dataAsString(goneInView), "");
  EXPECT_EQ(recordOf(rows[0]), kept.get());
}

}  // namespace
