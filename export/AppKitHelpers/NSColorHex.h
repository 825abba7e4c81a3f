#pragma once
// Colours as hex text in both directions: the windows name their fixed colours this way
// ("0F2948"), and the package writes the colours of text runs and shared text styles as a number
// sign and six upper-case hexadecimal digits.
#include <QColor>
#include <QString>

#include <optional>

namespace zk {

// A colour in double precision, components nominally in [0, 1].
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const RGBColor &) const = default;
};

// "#RRGGBB" of the colour (alpha is not written). Components outside [0, 1] are clamped first, so
// the text always has exactly six digits.
QString hexadecimalValue(const RGBColor &color);

// Reads a hex text: an optional leading "#", then an unsigned 32-bit hexadecimal number (leading
// white space and "0x" skipped, reading stops at the first non-digit, too large a number reads as
// all bits set, no digit reads as 0); red, green and blue are bits 16-23, 8-15 and 0-7. No text
// (std::nullopt, the platform's null marker) gives no colour.
std::optional<RGBColor> colorFromHexadecimalValue(const std::optional<QString> &text, double alpha = 1.0);

// For drawing.
QColor toQColor(const RGBColor &color);
// The colour of a hex text for a window, or an invalid QColor when there is no text.
QColor qColorFromHex(const QString &text);

} // namespace zk
