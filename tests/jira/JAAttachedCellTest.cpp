// The texts of one row of the attachment list.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"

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

} // namespace

TEST(JAAttachedCell, TheDateReadsInTheLocalesMediumDateAndTimeStyles)
{
    // Abbreviated month, no weekday, seconds, no time zone; in the order and words of the locale.
    struct Case {
        const char *locale;
        const char *text;
    };
    const Case cases[] = {
        {"en_US", "Jan 5, 2024 3:04:05 PM"},
        {"en_GB", "5 Jan 2024 15:04:05"},
        {"de_DE", "5. Jan. 2024 15:04:05"},
        {"ja_JP", "2024年1月5日 15:04:05"}, // a weekday between signs
        {"fi_FI", "5. tammik. 2024 15.04.05"}, // seconds set off as the minutes are
    };
    const QDateTime created(QDate(2024, 1, 5), QTime(15, 4, 5), Qt::LocalTime);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        DefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        EXPECT_EQ(JAAttachedCell::dateText(created), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(JAAttachedCell::dateText(std::nullopt).isEmpty());
}
