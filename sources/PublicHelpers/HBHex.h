#pragma once
// Hex colour texts of the loader's windows ("0F2948", "#FFFFFF") in both directions. The loader
// keeps its own copy so that it links nothing of the export core.
#include <QColor>
#include <QString>

namespace HBHex {

// "#RRGGBB" in upper case; alpha is not written. A null text for a colour that has no RGB form.
QString hexadecimalValue(const QColor &color);

// The colour of a hex text with alpha 1.0; see the alpha variant.
QColor colorFromHexadecimalValue(const QString &text);

// The colour of a hex text: an optional "#" is dropped and the rest is read as a 32-bit hex number
// from its start (leading white space and a 0x prefix are skipped, reading stops at the first
// non-hex character, a number too large reads as all bits set, no digit reads as 0); its low 24
// bits are red, green and blue. A null text gives an invalid colour.
QColor colorFromHexadecimalValueAndAlphaValue(const QString &text, double alpha);

} // namespace HBHex
