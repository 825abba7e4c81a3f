#include "sources/PublicHelpers/HBHex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace HBHex {

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

quint32 scanHexInt(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i + 1 < text.size() && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X'))
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        if (!overflow) {
            value = value * 16 + static_cast<std::uint64_t>(digit);
            overflow = value > 0xFFFFFFFFu;
        }
    }
    return overflow ? 0xFFFFFFFFu : static_cast<quint32>(value);
}

QString twoDigits(double component)
{
    // The single-precision value nearest 255.99999 maps every k / 255 back to k.
    const double clamped = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    const int k = static_cast<int>(clamped * 255.99998474121094);
    return QStringLiteral("%1").arg(k, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString hexadecimalValue(double red, double green, double blue)
{
    return QLatin1Char('#') + twoDigits(red) + twoDigits(green) + twoDigits(blue);
}

QString hexadecimalValue(const QColor &color)
{
    if (!color.isValid())
        return {};
    // A QColor keeps 16 bits a channel, rounded to the nearest step, so the component it was made
    // from lies within half a step of what it holds. The smallest of those is written: 0.5 (held
    // as 32768 / 65535) then gives 7F like the double overload, and every k / 255 still gives k.
    const QRgba64 rgb = color.toRgb().rgba64();
    const auto component = [](quint16 channel) { return (channel - 0.5) / 65535.0; };
    return hexadecimalValue(component(rgb.red()), component(rgb.green()), component(rgb.blue()));
}

QColor colorFromHexadecimalValue(const QString &text)
{
    return colorFromHexadecimalValueAndAlphaValue(text, 1.0);
}

QColor colorFromHexadecimalValueAndAlphaValue(const QString &text, double alpha)
{
    if (text.isNull())
        return {};
    const QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    const quint32 value = scanHexInt(digits);
    QColor color;
    color.setRgbF(static_cast<float>(((value >> 16) & 0xFF) / 255.0), static_cast<float>(((value >> 8) & 0xFF) / 255.0),
                  static_cast<float>((value & 0xFF) / 255.0), static_cast<float>(alpha));
    return color;
}

} // namespace HBHex
