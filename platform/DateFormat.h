#pragma once
// Dates and times as the system shows them to the user: ICU's date formatter, which carries the
// locale data (word order, month names, separators) that Qt's own formats lack.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace zk::platform {

// The instant in this computer's time zone, in the locale's medium date style and medium time
// style, for example "Jan 5, 2024, 3:04:05 PM" (en_US) or "05.01.2024, 15:04:05" (de_DE).
QString mediumDateTimeText(const QDateTime &dateTime, const QLocale &locale = QLocale());

} // namespace zk::platform
