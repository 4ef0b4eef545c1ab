/*
 * Formats transfer sizes as short labels, converts them to bytes and bar pixels, and fills message
 * texts. The label functions all end in one shared rule that picks the unit from the size. Nothing
 * here keeps state, so the calls need no order.
 */
#include "transfer/progressscale.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvt::transfer {

namespace {

constexpr double bytesPerMegabyte = 1000000.0;

// Kilobytes with one decimal below 10 and none from there, without a
// trailing ".0": "250", "1.5", "0".
IString kilobytesText(double kilobytes)
{
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, std::fabs(kilobytes) < 10.0 ? "%.1f" : "%.0f", kilobytes);
  IString text(buffer);
  // A value just under 10, such as 9.96, rounds to "10.0" in the one-decimal format; this cuts it
  // to "10" as well.
  if (text.length() > 2 && text.subString(text.length() - 1) == ".0") text.remove(text.length() - 1);
  if (text == "-0") text = "0";
  return text;
}

IString label(double megabytes, long wholeMegabytes)
{
  if (megabytes < 1.0) return kilobytesText(megabytes * 1000.0) + "KB";
  if (megabytes < 10.0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", megabytes);
    return IString(buffer) + "MB";
  }
  return IString(wholeMegabytes + 1) + "MB";
}

long truncated(double megabytes)
{
  // Written negated so that not-a-number fails it too; casting that to long would be undefined.
  if (!(std::fabs(megabytes) < 1e15)) return 0;
  return static_cast<long>(std::trunc(megabytes));
}

}  // namespace

IString sizeLabel(double megabytes) { return label(megabytes, truncated(megabytes)); }

IString sizeLabelOfText(const IString &megabytes)
{
  return label(megabytesOfText(megabytes), IString::stripBlanks(megabytes).asInt());
}

IString halfSizeLabel(double megabytes) { return sizeLabel(megabytes * 0.5); }

IString halfSizeLabelOfText(const IString &megabytes) { return sizeLabel(megabytesOfText(megabytes) * 0.5); }

double bytesOf(double megabytes) { return megabytes > 0.0 ? megabytes * bytesPerMegabyte : bytesPerMegabyte; }

double megabytesOfText(const IString &megabytes)
{
  const double value = IString::stripBlanks(megabytes).asDouble();
  return std::isfinite(value) ? value : 0.0;
}

unsigned long barPixel(double done, double whole, unsigned long armRange)
{
  if (armRange == 0) return 0;
  // With armRange 200, 5 of 10 gives pixel 100, while 10 of 10 gives 200, one past the last pixel,
  // and becomes 199.
  const double position = std::trunc(static_cast<double>(armRange) * done / whole);
  // A negative position, as the unsigned compare of the original sees it,
  // is at or above the range; so are infinity and not-a-number.
  if (!(position >= 0.0) || position >= static_cast<double>(armRange)) return armRange - 1;
  return static_cast<unsigned long>(position);
}

IString fillText(const IString &text, std::initializer_list<IString> values)
{
  std::string out;
  const std::string &in = text.str();
  auto next = values.begin();
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Either mark takes the next value whatever its letter; once the values run out, further marks
    // stay as written, and surplus values are ignored.
    if (in[i] == '%' && i + 1 < in.size() && (in[i + 1] == 'd' || in[i + 1] == 's') && next != values.end()) {
      out += next->str();
      ++next;
      ++i;
      continue;
    }
    out += in[i];
  }
  return IString(out);
}

}  // namespace kvt::transfer
