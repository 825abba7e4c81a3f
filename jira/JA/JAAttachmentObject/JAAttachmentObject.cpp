/*
 * Reads one attachment from a Jira JSON reply into plain fields: the download address, name, byte
 * size, the "created" text and the attachment's id. The constructor reads the fields in a fixed
 * order and then derives the creation time from the stored "created" text, so date() is empty
 * whenever that text is missing or has another form. sizeOf turns the "size" member into a byte
 * count, and parseDate turns a time stamp into a UTC time.
 */
#include "jira/JA/JAAttachmentObject/JAAttachmentObject.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tressok {

namespace {
// "size" is a JSON number or a text that starts with digits; anything else is 0.
quint64 sizeOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Zero, negative and NaN values all give 0, and the upper bound keeps the cast within
        // quint64's range.
        return number > 0 && number < 1.8e19 ? static_cast<quint64>(number) : 0;
    }
    if (value.isString()) {
        // Leading spaces and one "+" are allowed, and anything after the digits is ignored, so "
        // +1024 bytes" gives 1024.
        static const QRegularExpression digits(QStringLiteral("^\\s*\\+?(\\d+)"));
        const auto match = digits.match(value.toString());
        if (match.hasMatch()) {
            bool ok = false;
            // A run of digits too long for quint64 fails toULongLong and gives 0.
            const quint64 n = match.captured(1).toULongLong(&ok);
            return ok ? n : 0;
        }
    }
    return 0;
}
} // namespace

std::optional<QDateTime> JAAttachmentObject::parseDate(const QString &text)
{
    // Date, time with one- or two-digit seconds, a fraction, and a four-digit offset (or Z).
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{1,2})\\.(\\d{1,9})(Z|[+-]\\d{2}:?\\d{2})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The fraction is padded, then cut to milliseconds: "5" becomes "500" (500 ms), and "123456"
    // becomes "123".
    const QString fraction = (m.captured(7) + QStringLiteral("00")).left(3);
    const QTime clock(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraction.toInt());
    // This catches a well-formed but impossible stamp, such as month 13 or second 60.
    if (!day.isValid() || !clock.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QLatin1String("Z")) {
        // The sign is dropped and any colon taken out, so "+03:00" and "+0300" both give "0300",
        // that is 3 hours and 0 minutes.
        const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // For example, "-05:30" gives (5 × 3600 + 30 × 60) × -1 = -19800 seconds.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime local(day, clock, QTimeZone(offsetSeconds));
    return local.toUTC();
}

JAAttachmentObject::JAAttachmentObject(const QJsonValue &json)
{
    const QJsonObject root = objectOf(json);
    m_downloadLink = textOf(root, QStringLiteral("content"));
    m_name = textOf(root, QStringLiteral("filename"));
    m_size = sizeOf(root.value(QStringLiteral("size")));
    m_time = textOf(root, QStringLiteral("created"));
    m_ID = root.value(QStringLiteral("id"));
    // This must follow the m_time assignment, since the date is read from the stored text.
    m_date = parseDate(m_time);
    // The attachment's identity and time only: the rest of the reply stays out of the console.
    zk::platform::consoleLog(QStringLiteral("attachment %1").arg(m_ID.toVariant().toString()));
    zk::platform::consoleLog(m_time);
}

} // namespace tressok
