// The logon window as the user meets it: real widgets, shown modally by the
// session and driven through the window layer's test scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "ftp/aftplogonparameters.h"
#include "ftp/aftplogonwindow.h"
#include "ftp/aftpsession.h"
#include "foundation/sitelogon.h"
#include "platform/os/ithread.h"
#include "platform/ui/ientryfield.h"
#include "platform/ui/iframewindow.h"
#include "platform/ui/uitest.h"

namespace ut = kvt::uitest;

namespace {

IWindow &control(IFrameWindow &frame, unsigned long id)
{
  IWindow *window = ut::control(frame, id);
  EXPECT_NE(window, nullptr) << id;
  return *window;
}

// Empties the field directly but types the new text, so that what the field does with typed keys,
// such as refusing blanks or stopping at a length, takes effect.
void replaceText(IFrameWindow &frame, unsigned long fieldId, const IString &text)
{
  IWindow &field = control(frame, fieldId);
  field.setText("");
  ut::typeText(field, text);
}

IString messageOf(IFrameWindow &frame)
{
  return ut::shownText(control(frame, AFtpLogonWindow::messageId));
}

// Shows the logon window as a refused logon does and lets the user act.
int showWindow(AFtpLogonParameters &values, std::function<void(IFrameWindow &)> user)
{
  // Registered first because ftpShowLogonWindow does not return until the window has closed; the
  // user's part runs while it is modal. The result is 0 after Logon and 1 after Cancel.
  ut::onModal(AFtpLogonWindow::windowId, std::move(user));
  AFtpSession session(0, nullptr);
  return session.ftpShowLogonWindow(&values, "530 Login incorrect.");
}

TEST(FtpLogonWindow, ShowsTheValuesAndTheMessage)
{
  // The order is host, userid, password, account, port.
  AFtpLogonParameters values("host.example", "bob", "secret", "acct", "2121");
  int result = showWindow(values, [](IFrameWindow &frame) {
    EXPECT_EQ(frame.text(), "FTP Logon");
    EXPECT_EQ(messageOf(frame), "530 Login incorrect.");
    EXPECT_EQ(ut::shownText(control(frame, AFtpLogonWindow::hostFieldId)), "host.example");
    EXPECT_EQ(ut::shownText(control(frame, AFtpLogonWindow::portFieldId)), "2121");
    EXPECT_EQ(ut::shownText(control(frame, AFtpLogonWindow::useridFieldId)), "bob");
    EXPECT_EQ(ut::shownText(control(frame, AFtpLogonWindow::accountFieldId)), "acct");
    EXPECT_TRUE(ut::grab(frame, (std::filesystem::current_path() / "ftplogonwindow.png").string()));
    ut::click(control(frame, AFtpLogonWindow::logonButtonId));
  });
  EXPECT_EQ(result, 0);
  // Logging on with the values as they were shown does not count as a change.
  EXPECT_EQ(values.changed(), 0);
}

TEST(FtpLogonWindow, LogonWantsAHostAndAUserid)
{
  AFtpLogonParameters values("", "", "pw", "", "");
  int result = showWindow(values, [](IFrameWindow &frame) {
    ut::click(control(frame, AFtpLogonWindow::logonButtonId));
    // Host and userid are both missing, and the host is asked for first. The window stays open and
    // puts the focus on the field to fill in.
    EXPECT_TRUE(ut::waitUntil([&] { return messageOf(frame) == "Please enter a Host name or IP address"; }));
    EXPECT_TRUE(ut::waitUntil([&] { return ut::hasFocusOnScreen(control(frame, AFtpLogonWindow::hostFieldId)); }));
    replaceText(frame, AFtpLogonWindow::hostFieldId, "ftp.example");
    ut::click(control(frame, AFtpLogonWindow::logonButtonId));
    EXPECT_TRUE(ut::waitUntil([&] { return messageOf(frame) == "Please enter a Userid"; }));
    EXPECT_TRUE(frame.isShownModally());
    replaceText(frame, AFtpLogonWindow::useridFieldId, "bob");
    ut::click(control(frame, AFtpLogonWindow::logonButtonId));
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(values.host(), "ftp.example");
  EXPECT_EQ(values.userid(), "bob");
  // Two fields were filled in and the value is still 1, so it tells that something changed, not
  // how much.
  EXPECT_EQ(values.changed(), 1);
}

TEST(FtpLogonWindow, BlanksAreRefusedAndThePortTakesEightCharacters)
{
  AFtpLogonParameters values("h", "u", "old", "", "");
  int result = showWindow(values, [](IFrameWindow &frame) {
    // The blanks are dropped and the rest is kept: "new pass word" becomes "newpassword", and " a
    // c " becomes "ac".
    replaceText(frame, AFtpLogonWindow::passwordFieldId, "new pass word");
    // Nine digits for a field that takes eight: the 9 is lost and "12345678" remains.
    replaceText(frame, AFtpLogonWindow::portFieldId, "123456789");
    replaceText(frame, AFtpLogonWindow::accountFieldId, " a c ");
    EXPECT_TRUE(ut::waitUntil([&] {
      return ut::shownText(control(frame, AFtpLogonWindow::portFieldId)) == "12345678";
    }));
    ut::click(control(frame, AFtpLogonWindow::logonButtonId));
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(values.password(), "newpassword");
  EXPECT_EQ(values.port(), "12345678");
  EXPECT_EQ(values.account(), "ac");
}

TEST(FtpLogonWindow, CancelKeepsWhatLeftFieldsStoredButReportsNoChange)
{
  AFtpLogonParameters values("h", "u", "old", "", "");
  // Captures by reference because values is read while the window is still open.
  int result = showWindow(values, [&](IFrameWindow &frame) {
    // Leaving a field with its text unchanged changes nothing.
    ut::setFocus(control(frame, AFtpLogonWindow::useridFieldId));
    ut::setFocus(control(frame, AFtpLogonWindow::hostFieldId));
    // No change is expected, so there is nothing to wait for. Pending events are worked off before
    // the check, or it could pass too early.
    ut::settle();
    EXPECT_EQ(values.changed(), 0);
    ut::setFocus(control(frame, AFtpLogonWindow::passwordFieldId));
    replaceText(frame, AFtpLogonWindow::passwordFieldId, "newpw");
    // Moving the focus away is what stores the typed password in values, before any button is
    // pressed.
    ut::setFocus(control(frame, AFtpLogonWindow::hostFieldId));
    EXPECT_TRUE(ut::waitUntil([&] { return values.password() == "newpw"; }));
    EXPECT_EQ(values.changed(), 1);
    ut::click(control(frame, AFtpLogonWindow::cancelButtonId));
  });
  EXPECT_EQ(result, 1);
  // Cancel takes back the changed mark but not the text: the password stays "newpw". A caller must
  // go by the result or changed(), not expect the old values.
  EXPECT_EQ(values.changed(), 0);
  EXPECT_EQ(values.password(), "newpw");
}

// Typing right after the window opens, then Enter: the host's logon takes
// the keys in its first field; the site logon, which asks for the password
// alone, in the password field, and Enter logs on with it.
TEST(FtpLogonWindow, KeysTypedAfterOpeningLandInTheFirstFieldAndEnterLogsOn)
{
  AFtpLogonParameters values("", "bob", "", "", "");
  int result = showWindow(values, [](IFrameWindow &frame) {
    // Names no field, so the text turning up in the host field shows where the focus was.
    ut::typeAtFocus("ftp.example");
    EXPECT_TRUE(ut::waitUntil(
        [&] { return ut::shownText(control(frame, AFtpLogonWindow::hostFieldId)) == "ftp.example"; }));
    ut::click(control(frame, AFtpLogonWindow::cancelButtonId));
  });
  EXPECT_EQ(result, 1);

  // Sets the prompt through which sitePassword() shows this window.
  kvt::ftp::installSiteLogonWindow();
  const std::string png = "dialog-site-logon.png";  // beside the test, to be looked at
  // Not done through showWindow(), because here sitePassword() opens the window itself.
  ut::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
    // The keys go to whatever has the focus, so typing waits until that is the password field. The
    // \r at the end of the text is Enter.
    EXPECT_TRUE(ut::waitUntil([&] { return ut::hasFocusOnScreen(control(frame, AFtpLogonWindow::passwordFieldId)); }));
    ut::grab(frame, png);
    ut::typeAtFocus("s3cret\r");
  });
  const auto password = kvt::foundation::sitePassword("http://alice@127.0.0.1:8000/medium");
  // Taken out before the assertion, which may leave the test, so that later tests do not find this
  // prompt installed.
  kvt::foundation::setSiteLogonPrompt({});
  ASSERT_TRUE(password.has_value());
  EXPECT_EQ(*password, "s3cret");
}

TEST(FtpLogonWindow, CloseBoxActsAsCancel)
{
  AFtpLogonParameters values("h", "u", "pw", "", "");
  // Closing the frame by its box gives the same result as the Cancel button, 1.
  int result = showWindow(values, [](IFrameWindow &frame) { ut::pressCloseBox(frame); });
  EXPECT_EQ(result, 1);
}

// The Site Logon that a download thread asks for is a dialog of the window
// the user works in, whichever thread owns that window.
TEST(FtpLogonWindow, TheSiteLogonOfADownloadThreadStaysAboveTheActiveWindow)
{
  // Created by the test thread, while the logon is asked for on another one.
  IFrameWindow main(15990, nullptr, nullptr, IRectangle(40, 40, 600, 400));
  main.show();
  main.setFocus();
  // The window must be the active one before the download asks, as the dialog is expected to be
  // placed above it.
  ASSERT_TRUE(ut::waitUntil([&] { return IWindow::activeWindow() == &main; }));
  kvt::ftp::installSiteLogonWindow();
  IWindow *above = nullptr;
  ut::onModal(AFtpLogonWindow::windowId, [&](IFrameWindow &frame) {
    // Noted while the dialog is up and compared after it has closed.
    above = ut::shownAbove(frame);
    ut::click(control(frame, AFtpLogonWindow::cancelButtonId));
  });
  std::optional<IString> password;
  IThread download([&] { password = kvt::foundation::sitePassword("http://carol@127.0.0.1:8001/shelves"); });
  // Polls with a zero timeout instead of blocking, since the test thread owns the main window.
  // password is read after the thread has ended.
  EXPECT_TRUE(ut::waitUntil([&] { return download.waitFor(0); }));
  kvt::foundation::setSiteLogonPrompt({});
  EXPECT_EQ(above, &main);
  // Cancel yields no password at all, which is different from an empty one.
  EXPECT_FALSE(password.has_value());
}

}  // namespace
