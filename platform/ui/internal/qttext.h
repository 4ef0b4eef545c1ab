// Texts between the suite and Qt.
#pragma once

#include "platform/base/istring.h"

#include <QString>

#include <string_view>

namespace kvt::ui {

// Texts: UTF-8 where valid, Windows-1252 otherwise; back as UTF-8.
QString toQt(const IString &text);
QString toQt(std::string_view bytes);
IString fromQt(const QString &text);

} // namespace kvt::ui
