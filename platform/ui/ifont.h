#pragma once

#include "platform/base/istring.h"

#include <concepts>

class QFont;

// IFont: a font by face name and point size with its styles. The faces
// "Fixedsys" and "Courier" (and "System Monospaced") stand for the system's
// fixed-pitch font; any other unknown face falls back to the system font.
// Metrics come from the window system and wait for its answer.
class IFont {
public:
  IFont();  // the system font
  IFont(const IString &faceName, unsigned long pointSize = 0);
  // The window's font (W: IWindow or a window class).
  template <class W>
    requires requires(const W *window) {
      { window->font() } -> std::convertible_to<IFont>;
    }
  explicit IFont(const W *window)
  {
    if (window)
      *this = window->font();
  }

  IString name() const { return name_; }
  unsigned long pointSize() const { return pointSize_; }
  bool isBold() const { return bold_; }
  bool isItalic() const { return italic_; }
  bool isUnderscore() const { return underscore_; }
  bool isStrikeout() const { return strikeout_; }
  bool isOutline() const { return outline_; }
  bool isFixed() const;

  IFont &setName(const IString &faceName);
  IFont &setPointSize(unsigned long pointSize);
  IFont &setBold(bool on = true);
  IFont &setItalic(bool on = true);
  IFont &setUnderscore(bool on = true);
  IFont &setStrikeout(bool on = true);
  IFont &setOutline(bool on = true);

  unsigned long maxCharHeight() const;
  unsigned long avgCharWidth() const;
  unsigned long maxCharWidth() const;
  unsigned long textWidth(const IString &text) const;
  // Lines that text needs when wrapped at word boundaries to width pixels.
  unsigned long textLines(const IString &text, unsigned long width) const;

  friend bool operator==(const IFont &, const IFont &) = default;

private:
  IString name_;
  unsigned long pointSize_ = 0;  // 0: the face's usual size
  bool bold_ = false;
  bool italic_ = false;
  bool underscore_ = false;
  bool strikeout_ = false;
  bool outline_ = false;
};

namespace kvt::ui {
// The Qt font that stands for font (Qt thread).
QFont toQFont(const IFont &font);
} // namespace kvt::ui
