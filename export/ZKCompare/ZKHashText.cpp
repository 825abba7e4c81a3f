/*
 * Builds the text a comparison hash is digested from, one part at a time: each typed appender
 * prints its value in the fixed form and passes it to append, which puts the separator before
 * every part but the first, and md5 digests the joined text. Every appender returns the builder,
 * so calls chain.
 */
#include "export/ZKCompare/ZKHashText.h"

#include "export/MD5/MD5.h"

#include <charconv>
#include <cmath>

namespace zk {

void ZKHashText::append(const QString &part)
{
    // m_empty, not m_text.isEmpty(), decides the separator, so an empty first part still counts:
    // text("") then integer(5) gives separator + "5", which differs from integer(5) alone.
    if (!m_empty)
        m_text += kSeparator;
    m_text += part;
    m_empty = false;
}

ZKHashText &ZKHashText::integer(qint64 value)
{
    append(QString::number(value));
    return *this;
}

ZKHashText &ZKHashText::unsignedInteger(quint64 value)
{
    append(QString::number(value));
    return *this;
}

ZKHashText &ZKHashText::flag(bool value)
{
    append(value ? QStringLiteral("1") : QStringLiteral("0"));
    return *this;
}

ZKHashText &ZKHashText::number(double value)
{
    append(printNumber(value));
    return *this;
}

ZKHashText &ZKHashText::text(const QString &value)
{
    if (value.isNull()) {
        append(nullText());
        return *this;
    }
    // The digest stops at a zero character, so that one is escaped too.
    QString escaped;
    escaped.reserve(value.size());
    // The backslash is escaped too, so an input that already holds the four characters "\x1F"
    // prints as "\\x1F" and cannot match an escaped separator.
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == kSeparator)
            escaped += QStringLiteral("\\x1F");
        else if (c == QChar(0))
            escaped += QStringLiteral("\\x00");
        else
            escaped += c;
    }
    append(escaped);
    return *this;
}

ZKHashText &ZKHashText::record(const ZKCompare *object)
{
    append(object ? object->hashForComparison() : nullText());
    return *this;
}

QString ZKHashText::md5() const
{
    return MD5(m_text);
}

QString ZKHashText::printNumber(double value)
{
    // NaN and the infinities get fixed spellings before to_chars is reached.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    // General form at 16 significant digits: 0.1 prints as "0.1", 1.0 as "1" and 1e20 as "1e+20".
    // Two doubles that differ only past the 16th digit print alike.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace zk
