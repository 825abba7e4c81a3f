/*
 * Converts between RGBColor and "#RRGGBB" text, and from RGBColor to QColor. Writing clamps each
 * component and scales it into one byte. Reading strips a leading '#', scans an unsigned
 * hexadecimal number, and takes its low three bytes as red, green and blue.
 */
#include "export/AppKitHelpers/NSColorHex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zk {

namespace {
QString hexPair(double component)
{
    // The single-precision value nearest 255.99999 maps every k / 255 back to k.
    const double clamped = std::isnan(component) ? 0.0 : std::clamp(component, 0.0, 1.0);
    // Example: 0.5 gives 127.99999, truncated to 127, written "7F"; 1.0 gives 255.99998, truncated
    // to 255, written "FF".
    const int value = static_cast<int>(clamped * 255.99998474121094);
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Reads like the platform's hexadecimal scanner.
std::uint32_t scanHex(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    // "0x" is skipped only when a hex digit follows it. So "0xg" reads only the digit 0 and stops
    // at 'x'.
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0')
        && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))
        && (i + 2 < text.size() && isHexDigit(text.at(i + 2))))
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && isHexDigit(text.at(i)); ++i) {
        value = value * 16 + static_cast<std::uint64_t>(QString(text.at(i)).toUInt(nullptr, 16));
        // Once the value passes 32 bits it stays at 0xFFFFFFFF for the remaining digits, so
        // "123456789" reads as all bits set. Capping at each step also keeps value * 16 inside 64
        // bits.
        if (value > 0xFFFFFFFFull)
            overflow = true;
        if (overflow)
            value = 0xFFFFFFFFull;
    }
    return static_cast<std::uint32_t>(value);
}
} // namespace

QString hexadecimalValue(const RGBColor &color)
{
    return QLatin1Char('#') + hexPair(color.red) + hexPair(color.green) + hexPair(color.blue);
}

std::optional<RGBColor> colorFromHexadecimalValue(const std::optional<QString> &text, double alpha)
{
    if (!text)
        return std::nullopt;
    QString rest = *text;
    if (rest.startsWith(QLatin1Char('#')))
        rest.remove(0, 1);
    const std::uint32_t number = scanHex(rest);
    // Example: "#0F2948" scans to 0x0F2948, giving red 15/255 ≈ 0.059, green 41/255 ≈ 0.161 and
    // blue 72/255 ≈ 0.282. Bits above 23, as in "FF0F2948", are dropped.
    return RGBColor{static_cast<double>((number >> 16) & 0xFF) / 255.0, static_cast<double>((number >> 8) & 0xFF) / 255.0,
                    static_cast<double>(number & 0xFF) / 255.0, alpha};
}

QColor toQColor(const RGBColor &color)
{
    // Every component, alpha included, is clamped to [0, 1] before conversion to float.
    return QColor::fromRgbF(static_cast<float>(std::clamp(color.red, 0.0, 1.0)), static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(color.blue, 0.0, 1.0)), static_cast<float>(std::clamp(color.alpha, 0.0, 1.0)));
}

QColor qColorFromHex(const QString &text)
{
    const std::optional<RGBColor> color = colorFromHexadecimalValue(text);
    return color ? toQColor(*color) : QColor();
}

} // namespace zk
