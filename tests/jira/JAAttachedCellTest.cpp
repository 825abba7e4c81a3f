// The texts of one row of the attachment list.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uvernum.h>

#include <memory>

using tressok::JAAttachedCell;

namespace {

// Makes a locale the process default for the lifetime of the guard.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale m_previous;
};

// ICU's own medium date and time text of the local wall-clock time, for a locale name such as "en_US".
QString icuMediumText(const char *localeName, const QDateTime &dateTime)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, icu::Locale(localeName)));
    if (!format)
        return QStringLiteral("<no ICU formatter>");
    const QDateTime local = dateTime.toLocalTime();
    icu::UnicodeString text;
    format->setTimeZone(*icu::TimeZone::getGMT());
    format->format(static_cast<UDate>(QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch()), text);
    std::string utf8;
    return QString::fromStdString(text.toUTF8String(utf8));
}

} // namespace

TEST(JAAttachedCell, TheDateReadsInTheLocalesMediumDateAndTimeStyles)
{
    // The texts ICU 72 (Debian 12) gives; other ICU versions may word a locale differently, so the
    // row is compared with the formatter itself there.
    struct Case {
        const char *locale;
        const char *text;
    };
    const Case cases[] = {
        {"en_US", "Jan 5, 2024, 3:04:05\u202FPM"},
        {"de_DE", "05.01.2024, 15:04:05"},
        {"ja_JP", "2024/01/05 15:04:05"},
        {"fr_FR", "5 janv. 2024, 15:04:05"},
        {"es_ES", "5 ene 2024, 15:04:05"},
    };
    // A wall-clock time of this computer: whatever its zone, the row shows 15:04:05.
    const QDateTime created(QDate(2024, 1, 5), QTime(15, 4, 5), Qt::LocalTime);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        DefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        const QString text = JAAttachedCell::dateText(created);
        EXPECT_EQ(text, icuMediumText(c.locale, created));
        if (U_ICU_VERSION_MAJOR_NUM == 72) {
            EXPECT_EQ(text, QString::fromUtf8(c.text));
        }
    }
    // The same instant given in UTC is shown in the local zone.
    DefaultLocale locale{QLocale(QStringLiteral("de_DE"))};
    EXPECT_EQ(JAAttachedCell::dateText(created.toUTC()), icuMediumText("de_DE", created));
    EXPECT_TRUE(JAAttachedCell::dateText(std::nullopt).isEmpty());
}
