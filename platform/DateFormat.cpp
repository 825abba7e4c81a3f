#include "platform/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace zk::platform {

QString mediumDateTimeText(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return {};
    // The wall-clock time is taken in the local zone by Qt, as everywhere else in the system, and
    // handed to ICU as a time in UTC to be written as it stands: Qt and ICU never disagree about
    // which zone the computer is in.
    const QDateTime local = dateTime.toLocalTime();
    const QDateTime wallClock(local.date(), local.time(), Qt::UTC);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    std::unique_ptr<icu::DateFormat> format;
    if (U_SUCCESS(status))
        format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return locale.toString(local, QLocale::ShortFormat);
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(wallClock.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace zk::platform
