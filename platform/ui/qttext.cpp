/*
 * Converts text between the suite's byte strings and Qt's UTF-16. Incoming bytes are read as UTF-8
 * or, failing that, as Windows-1252; outgoing text is UTF-8 whatever it came from.
 */
#include "platform/ui/internal/qttext.h"

#include <QByteArray>
#include <QStringDecoder>

namespace kvt::ui {

QString toQt(const IString &text)
{
  return toQt(std::string_view(text.str()));
}

QString toQt(std::string_view bytes)
{
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // One invalid sequence sends the whole text to the fallback, not just the bad bytes. A lone 0xE9
  // becomes é there, and fromQt later gives it back as two bytes, 0xC3 0xA9.
  if (!utf8.hasError())
    return decoded;
  // Windows-1252: Latin-1 but for 0x80-0x9F.
  static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (unsigned char c : bytes)
    out.append(c >= 0x80 && c < 0xA0 ? QChar(high[c - 0x80]) : QChar(c));
  return out;
}

IString fromQt(const QString &text)
{
  QByteArray bytes = text.toUtf8();
  return IString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace kvt::ui
