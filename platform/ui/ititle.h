#pragma once

#include "platform/base/istring.h"

class IWindow;

// ITitle: the text of a frame's title bar, made of a title, an object text
// and a view text: "title - object - view" (parts that are empty are left
// out with their separator). Made without a title or view text, it takes
// the frame's title as its title and leaves the title bar as it is.
class ITitle {
public:
  explicit ITitle(IWindow *frame, const IString &title = IString(), const IString &viewText = IString());

  ITitle &setTitleText(const IString &text);
  ITitle &setObjectText(const IString &text);
  ITitle &setViewText(const IString &text);
  IString titleText() const { return title_; }
  IString objectText() const { return object_; }
  IString viewText() const { return view_; }
  IString text() const;

private:
  void apply();
  IWindow *frame_;
  IString title_, object_, view_;
};
