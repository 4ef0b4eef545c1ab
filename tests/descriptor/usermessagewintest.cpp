// The file-not-found window: what each button and the system menu give.

#include <gtest/gtest.h>

#include "descriptor/usermessagewin.h"

namespace {

struct Press {
  const char *name;
  int withCheckBox;
  unsigned long command;  // 0: the system menu's close
  int result;
  int answer;
};

TEST(UserMessageWin, ButtonsEndTheWindowWithTheirAnswer)
{
  const Press presses[] = {
      {"Continue", 1, UserMessageWin::firstButtonId, 0, UserMessageWin::continueOrIgnore},
      {"Stop", 1, UserMessageWin::secondButtonId, 1, UserMessageWin::stopOrChangeLocation},
      {"close with check box", 1, 0, 1, UserMessageWin::cancelled},
      {"Change Location", 0, UserMessageWin::firstButtonId, 1, UserMessageWin::stopOrChangeLocation},
      {"Ignore", 0, UserMessageWin::secondButtonId, 0, UserMessageWin::continueOrIgnore},
      {"Cancel", 0, UserMessageWin::cancelButtonId, 1, UserMessageWin::cancelled},
      {"close without check box", 0, 0, 1, UserMessageWin::cancelled},
  };
  for (const auto &p : presses) {
    SCOPED_TRACE(p.name);
    UserMessageWin::setPresenter([&p](UserMessageWin &w) {
      if (p.command) EXPECT_TRUE(w.command(p.command));
      else EXPECT_TRUE(w.systemCommandClose());
    });
    UserMessageWin w(p.withCheckBox, "Book File: A.BOO not found", nullptr, 15000, nullptr,
                     UserMessageWin::defaultFramingSpec(), UserMessageWin::defaultStyle(),
                     UserMessageWin::defaultTitle());
    w.initializePart();
    EXPECT_EQ(w.showModally(), p.result);
    EXPECT_EQ(w.answer(), p.answer);
  }
  UserMessageWin::setPresenter({});
}

TEST(UserMessageWin, FormsCarryTheirTextsAndTheTickOutlivesTheWindow)
{
  UserMessageWin::setPresenter([](UserMessageWin &w) {
    EXPECT_EQ(w.title().str(), "TWD/VASK: File not found");
    EXPECT_EQ(w.buttonText(UserMessageWin::firstButtonId).str(), "C&ontinue");
    EXPECT_EQ(w.buttonText(UserMessageWin::secondButtonId).str(), "&Stop");
    EXPECT_FALSE(w.command(12345));  // not one of its buttons
    w.setCheckBoxSelected(1);
    w.command(UserMessageWin::firstButtonId);
  });
  UserMessageWin withBox(1, "text", nullptr, 15000, nullptr, UserMessageWin::defaultFramingSpec(),
                         UserMessageWin::defaultStyle(), UserMessageWin::defaultTitle());
  EXPECT_EQ(withBox.showModally(), 0);
  EXPECT_EQ(withBox.isCheckBoxSelected(), 1);

  UserMessageWin::setPresenter({});
  UserMessageWin without(0, "text", nullptr, 15000, nullptr, UserMessageWin::defaultFramingSpec(),
                         UserMessageWin::defaultStyle(), UserMessageWin::defaultTitle());
  EXPECT_EQ(without.buttonText(UserMessageWin::firstButtonId).str(), "C&hange Location");
  EXPECT_EQ(without.buttonText(UserMessageWin::secondButtonId).str(), "&Ignore");
  EXPECT_EQ(without.buttonText(UserMessageWin::cancelButtonId).str(), "&Cancel");
  without.setCheckBoxSelected(1);
  EXPECT_EQ(without.isCheckBoxSelected(), 0);  // it has no check box
  // Nobody to answer: the window counts as closed.
  EXPECT_EQ(without.showModally(), 1);
  EXPECT_EQ(without.answer(), UserMessageWin::cancelled);
}

}  // namespace
