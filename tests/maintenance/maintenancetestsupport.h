#pragma once
// Steps shared by the maintenance window tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "maintenance/mynotebook.h"
#include "platform/ui/icnrctl.h"
#include "platform/ui/inotebook.h"
#include "platform/ui/uitest.h"
#include "repository/acatalogbaseobject.h"

namespace kvt::test {

// Selects exactly the records of these names ("NAME.TYPE") in the container.
inline void selectByName(ICnrCtl *container, const std::vector<std::string> &names)
{
  for (ICnrObj *object : container->objects()) {
    auto *record = dynamic_cast<ACatalogBaseObject *>(object);
    const bool wanted = std::find(names.begin(), names.end(), record->fileNameType().str()) != names.end();
    container->setSelected(object, wanted);
  }
}

// Turns the notebook to a page (1 Shelves, 2 Files, 3 Missing) and waits
// until the notebook has handled the change.
inline void turnToPage(MyNoteBook &frame, int page)
{
  const unsigned long changes = frame.pageChanges();
  const bool shown = frame.pageShown() == page;
  frame.notebook()->turnToPage(frame.page(page));
  if (!shown) {
    ASSERT_TRUE(kvt::uitest::waitUntil([&] { return frame.pageChanges() > changes; }));
  }
}

} // namespace kvt::test
