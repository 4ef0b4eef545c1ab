/*
 * Holds a font description as plain values and turns it into a QFont when a measure is needed. The
 * setters change only those values and return the font for chaining. Each metric method runs a
 * query that builds the QFont afresh through toQFont(), so it reflects the values at that moment.
 */
#include "platform/ui/ifont.h"

#include "platform/ui/internal/qttext.h"
#include "platform/ui/internal/uiservice.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

IFont::IFont() = default;

IFont::IFont(const IString &faceName, unsigned long pointSize) : name_(faceName), pointSize_(pointSize) {}

bool IFont::isFixed() const
{
  // Compared in upper case, so "Courier" and "courier" both count as fixed; the whole name must
  // match, so "Courier 10" does not.
  IString face = IString::upperCase(name_);
  return face == "FIXEDSYS" || face == "COURIER" || face == "COURIER NEW" || face == "SYSTEM MONOSPACED" ||
         face == "MONOSPACE";
}

IFont &IFont::setName(const IString &faceName)
{
  name_ = faceName;
  return *this;
}

IFont &IFont::setPointSize(unsigned long pointSize)
{
  pointSize_ = pointSize;
  return *this;
}

IFont &IFont::setBold(bool on)
{
  bold_ = on;
  return *this;
}

IFont &IFont::setItalic(bool on)
{
  italic_ = on;
  return *this;
}

IFont &IFont::setUnderscore(bool on)
{
  underscore_ = on;
  return *this;
}

IFont &IFont::setStrikeout(bool on)
{
  strikeout_ = on;
  return *this;
}

IFont &IFont::setOutline(bool on)
{
  outline_ = on;
  return *this;
}

unsigned long IFont::maxCharHeight() const
{
  return kvt::ui::query<unsigned long>([this] { return QFontMetrics(kvt::ui::toQFont(*this)).height(); }, 16ul);
}

unsigned long IFont::avgCharWidth() const
{
  return kvt::ui::query<unsigned long>(
      [this] { return QFontMetrics(kvt::ui::toQFont(*this)).averageCharWidth(); }, 8ul);
}

unsigned long IFont::maxCharWidth() const
{
  return kvt::ui::query<unsigned long>([this] { return QFontMetrics(kvt::ui::toQFont(*this)).maxWidth(); }, 8ul);
}

unsigned long IFont::textWidth(const IString &text) const
{
  // Capturing by reference works because the caller waits for the answer, which keeps text and
  // this alive.
  return kvt::ui::query<unsigned long>(
      [&] { return QFontMetrics(kvt::ui::toQFont(*this)).horizontalAdvance(kvt::ui::toQt(text)); },
      text.length() * 8);
}

unsigned long IFont::textLines(const IString &text, unsigned long width) const
{
  return kvt::ui::query<unsigned long>(
      [&]() -> unsigned long {
        QFontMetrics metrics(kvt::ui::toQFont(*this));
        // Width 0 is raised to 1 to give the wrapping a usable rectangle, and the height of 1 <<
        // 20 leaves room for very many lines.
        QRect bound = metrics.boundingRect(QRect(0, 0, static_cast<int>(width ? width : 1), 1 << 20),
                                           Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, kvt::ui::toQt(text));
        // Rounds up to whole lines: with a line height of 15, a bound of 45 gives 59 / 15 = 3 and
        // one of 46 gives 60 / 15 = 4. A zero height gives 0, which the next line raises to 1.
        int lines = (bound.height() + metrics.height() - 1) / metrics.height();
        return static_cast<unsigned long>(lines < 1 ? 1 : lines);
      },
      1ul);
}

namespace kvt::ui {

QFont toQFont(const IFont &font)
{
  QFont f = font.isFixed() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
  // A fixed face keeps the system's fixed font whatever its name, and an empty name keeps the
  // application font.
  if (!font.isFixed() && !font.name().isEmpty())
    f.setFamily(toQt(font.name()));
  // Size 0 leaves the base font's own size.
  if (font.pointSize() > 0)
    f.setPointSize(static_cast<int>(font.pointSize()));
  f.setBold(font.isBold());
  f.setItalic(font.isItalic());
  f.setUnderline(font.isUnderscore());
  f.setStrikeOut(font.isStrikeout());
  return f;
}

} // namespace kvt::ui
