// The file-not-found window: what each button and the window's close give,
// pressed on the real window.

#include <gtest/gtest.h>

#include <filesystem>

#include "descriptor/usermessagewin.h"
#include "platform/ui/uitest.h"

namespace {

struct Press {
  const char *name;
  int withCheckBox;
  unsigned long button;  // 0: the window's close box
  bool tick;
  unsigned long result;
  int answer;
};

std::string screenshot(const std::string &name)
{
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

TEST(UserMessageWin, ButtonsEndTheWindowWithTheirAnswer)
{
  const Press presses[] = {
      {"Continue", 1, UserMessageWin::firstButtonId, false, 0, UserMessageWin::continueOrIgnore},
      {"Continue with the tick", 1, UserMessageWin::firstButtonId, true, 0, UserMessageWin::continueOrIgnore},
      {"Stop", 1, UserMessageWin::secondButtonId, false, 1, UserMessageWin::stopOrChangeLocation},
      {"close with check box", 1, 0, false, 1, UserMessageWin::cancelled},
      {"Change Location", 0, UserMessageWin::firstButtonId, false, 1, UserMessageWin::stopOrChangeLocation},
      {"Ignore", 0, UserMessageWin::secondButtonId, false, 0, UserMessageWin::continueOrIgnore},
      {"Cancel", 0, UserMessageWin::cancelButtonId, false, 1, UserMessageWin::cancelled},
      {"close without check box", 0, 0, false, 1, UserMessageWin::cancelled},
  };
  for (const auto &p : presses) {
    SCOPED_TRACE(p.name);
    std::vector<IString> labels;
    IString title;
    kvt::uitest::onModal(15000, [&p, &labels, &title](IFrameWindow &frame) {
      title = frame.text();
      for (unsigned long id : {UserMessageWin::firstButtonId, UserMessageWin::secondButtonId,
                               UserMessageWin::cancelButtonId, UserMessageWin::checkBoxId})
        if (IWindow *control = kvt::uitest::control(frame, id, 0)) labels.push_back(kvt::uitest::shownText(*control));
      if (p.button == UserMessageWin::secondButtonId) {
        EXPECT_TRUE(kvt::uitest::grab(frame, screenshot(p.withCheckBox ? "usermessagewin-checkbox.png"
                                                                      : "usermessagewin-choices.png")));
      }
      if (p.tick) kvt::uitest::click(*kvt::uitest::control(frame, UserMessageWin::checkBoxId));
      if (p.button) kvt::uitest::click(*kvt::uitest::control(frame, p.button));
      else kvt::uitest::pressCloseBox(frame);
    });
    UserMessageWin w(p.withCheckBox, "Book File: A.BOO not found", nullptr, 15000, IWindow::desktopWindow(),
                     UserMessageWin::defaultFramingSpec(), UserMessageWin::defaultStyle(),
                     UserMessageWin::defaultTitle());
    w.initializePart();
    EXPECT_EQ(w.showModally(), p.result);
    EXPECT_EQ(w.answer(), p.answer);
    // The tick is read after the window ended, before it is deleted.
    EXPECT_EQ(w.isCheckBoxSelected(), p.tick ? 1 : 0);
    EXPECT_EQ(title.str(), "TWD/VASK: File not found");
    const std::vector<IString> expected =
        p.withCheckBox ? std::vector<IString>{"C&ontinue", "&Stop", "Do Not Show This Message Again"}
                       : std::vector<IString>{"C&hange Location", "&Ignore", "&Cancel"};
    EXPECT_EQ(labels, expected);
  }
}

}  // namespace
