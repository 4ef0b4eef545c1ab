#pragma once

#include "platform/base/istring.h"
#include "platform/ui/iwindowstyle.h"

#include <vector>

class IWindow;

// IMessageBox: a modal box with a plain text, a button set and an icon.
// show() runs a nested message loop on the calling thread until the user
// answers; the owner window is disabled meanwhile.
class IMessageBox {
public:
  // The answers, numbered as the suite compares them.
  enum Response { unknown = 0, enter = 1, ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7 };

  using Style = IWindowStyle;
  static const Style okButton;
  static const Style okCancelButton;
  static const Style yesNoButton;
  static const Style yesNoCancelButton;
  static const Style retryCancelButton;
  static const Style abortRetryIgnoreButton;
  static const Style enterButton;
  static const Style noIcon;
  static const Style informationIcon;
  static const Style warningIcon;
  static const Style errorIcon;
  static const Style queryIcon;
  static const Style applicationModal;
  static const Style systemModal;
  static const Style moveable;
  static const Style defButton1;
  static const Style defButton2;
  static const Style defButton3;
  static Style defaultStyle();  // OK button, information icon, application modal, moveable

  explicit IMessageBox(IWindow *owner = nullptr);

  IMessageBox &setTitle(const IString &title);
  IString title() const { return title_; }
  // The title of boxes made without one from now on (a program sets it
  // once): otherwise the window system names the box after the program's
  // file.
  static void setDefaultTitle(const IString &title);
  static IString defaultTitle();
  Response show(const IString &text, const Style &style = defaultStyle());

  // The buttons of a style, in the order they are shown, and the answer
  // that Escape (or closing the box) gives.
  static std::vector<Response> buttonsOf(const Style &style);
  static Response escapeAnswer(const Style &style);

private:
  IWindow *owner_;
  IString title_;
};
