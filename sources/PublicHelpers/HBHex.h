#pragma once
// Hex colour texts of the loader's windows ("0F2948", "#FFFFFF") in both directions. The loader
// keeps its own copy so that it links nothing of the export core.
#include <QColor>
#include <QString>

namespace HBHex {

// "#RRGGBB" in upper case of components in [0, 1]; alpha is not written. Each component c gives
// the integer part of c x 255.99998474121094, so every k / 255 is written as k and 0.5 as 7F.
// Components outside [0, 1] are clamped first (NaN reads as 0), so the text always has six digits.
// The same digits as the export's writer for the same components.
QString hexadecimalValue(double red, double green, double blue);
// The same of a colour's components; a null text for a colour that has no RGB form. A QColor holds
// 16 bits a channel, so it cannot carry 0.5 exactly (QColor::fromRgbF(0.5, ...) holds 32768 / 65535):
// each channel stands for the smallest component it could have been made from, so that
// QColor::fromRgbF(1, 0.5, 0) gives "#FF7F00" like the components themselves.
QString hexadecimalValue(const QColor &color);

// The colour of a hex text with alpha 1.0; see the alpha variant.
QColor colorFromHexadecimalValue(const QString &text);

// The colour of a hex text: an optional "#" is dropped and the rest is read as a 32-bit hex number
// from its start (leading white space and a 0x prefix are skipped, reading stops at the first
// non-hex character, a number too large reads as all bits set, no digit reads as 0); its low 24
// bits are red, green and blue. A null text gives an invalid colour.
QColor colorFromHexadecimalValueAndAlphaValue(const QString &text, double alpha);

} // namespace HBHex
