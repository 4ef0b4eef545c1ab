// The softcopy objects in a real container (offscreen), as the views show
// them: details columns that read their accessors, the title as icon
// text, the cursor followed by acquired, copies made by the container.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/fileobject.h"
#include "foundation/groupobject.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/icnrtest.h"
#include "platform/ui/icontainercolumn.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"

namespace {

using kvt::uitest::shownTexts;
using kvt::uitest::waitUntil;

std::unique_ptr<fileObject> makeBook(const char *title, const char *name, double size)
{
  return std::make_unique<fileObject>(" ", title, "SC-1", name, "BOOK", 0, size, "", IDate(IDate::March, 4, 2001),
                                      "ENU", IString("BOOKS/") + name, "", "F", 4096, "B");
}

// A details view over softcopy objects, with the columns the views use.
class FilesView : public IFrameWindow {
public:
  FilesView()
      : IFrameWindow(17000, nullptr, nullptr, IRectangle(100, 100, 700, 420)),
        container(17004, this, this),
        title(IContainerColumn::textOf(&baseObject::title), IContainerColumn::storeWith(&baseObject::setTitle),
              "Title"),
        fileName(IContainerColumn::textOf(&baseObject::fileName), "Filename"),
        size(IContainerColumn::textOf(&baseObject::sizeText), "Size")
  {
    setText("Files");
    for (IContainerColumn *c : {&title, &fileName, &size}) container.addColumn(c);
    setClient(&container);
    show();
  }
  ~FilesView() override { container.removeAllObjects(); }

  ICnrCtl container;
  IContainerColumn title, fileName, size;
};

std::vector<IString> texts(std::initializer_list<const char *> list) { return {list.begin(), list.end()}; }

}  // namespace

TEST(SoftcopyContainer, DetailsColumnsShowTheObjectsAttributes)
{
  FilesView view;
  auto first = makeBook("Guide to the System", "GUIDE.BOO", 1.5);
  auto second = makeBook("Messages", "MSGS.BOO", 0.25);
  groupObject shelf(" ", "The Shelf", "SHELF1", 2, 1, 0.5, "", IDate(), {});
  ASSERT_EQ(view.container.addObjects({first.get(), second.get(), &shelf}), 3u);

  EXPECT_TRUE(waitUntil(
      [&] { return shownTexts(view.container, &view.title) == texts({"Guide to the System", "Messages", "The Shelf"}); }));
  EXPECT_EQ(shownTexts(view.container, &view.fileName), texts({"GUIDE.BOO", "MSGS.BOO", "SHELF1"}));
  EXPECT_EQ(shownTexts(view.container, &view.size), texts({"1.50", "0.25", "0.50"}));

  // The title is the icon text, which the containers' text search reads.
  EXPECT_EQ(first->iconText(), "Guide to the System");
  ICnrCtl::TextCursor found(view.container, "messages");
  ASSERT_TRUE(found.setToFirst());
  EXPECT_EQ(found.current(), second.get());

  // A title set later shows once the container reads the object again.
  second->setTitle("Messages and Codes");
  EXPECT_EQ(second->iconText(), "Messages and Codes");
  view.container.refresh(second.get());
  EXPECT_TRUE(waitUntil([&] {
    return shownTexts(view.container, &view.title) ==
           texts({"Guide to the System", "Messages and Codes", "The Shelf"});
  }));

  // Deleting an object takes it out of the container.
  second.reset();
  EXPECT_EQ(view.container.objectCount(), 2u);
  EXPECT_TRUE(waitUntil(
      [&] { return shownTexts(view.container, &view.title) == texts({"Guide to the System", "The Shelf"}); }));
}

TEST(SoftcopyContainer, AcquiredFollowsTheContainersCursor)
{
  FilesView view;
  auto first = makeBook("First", "A.BOO", 1);
  auto second = makeBook("Second", "B.BOO", 2);
  view.container.addObjects({first.get(), second.get()});

  kvt::uitest::clickObject(view.container, first.get());
  ASSERT_TRUE(waitUntil([&] { return first->acquired() == 1; }));
  EXPECT_EQ(second->acquired(), 0);

  kvt::uitest::clickObject(view.container, second.get());
  ASSERT_TRUE(waitUntil([&] { return second->acquired() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return first->acquired() == 0; }));

  // Set by the program, the cursor moves the same way.
  view.container.setCursor(first.get());
  EXPECT_TRUE(waitUntil([&] { return first->acquired() == 1 && second->acquired() == 0; }));
}

TEST(SoftcopyContainer, CopyOfAnObjectThatStandsInTheContainerAlready)
{
  FilesView view;
  auto shelf = std::make_unique<groupObject>(" ", "Shared Shelf", "SHELF2", 1, 2, 0, "", IDate(),
                                             ISequenceAsList<associatedFile>{});
  view.container.addObject(shelf.get());
  EXPECT_FALSE(view.container.addObject(shelf.get()));  // once per container

  // The container's copy is a shelf again, with the icon text, in no
  // container yet; added, it stands beside the original.
  std::unique_ptr<ICnrObj> copy(static_cast<ICnrObj *>(shelf.get())->objectCopy());
  auto *shelfCopy = dynamic_cast<groupObject *>(copy.get());
  ASSERT_NE(shelfCopy, nullptr);
  EXPECT_EQ(shelfCopy->iconText(), "Shared Shelf");
  EXPECT_EQ(shelfCopy->groupName(), "SHELF2");
  EXPECT_EQ(shelfCopy->containerCount(), 0u);
  ASSERT_TRUE(view.container.addObject(shelfCopy));
  EXPECT_TRUE(waitUntil(
      [&] { return shownTexts(view.container, &view.title) == texts({"Shared Shelf", "Shared Shelf"}); }));
}
