/*
 * Turns hex texts into a button's normal and pressed title colours; the single-colour form passes
 * white as the pressed colour.
 */
#include "sources/PublicHelpers/TitleColorr.h"

#include "sources/PublicHelpers/HBButton.h"
#include "sources/PublicHelpers/HBHex.h"

namespace TitleColorr {

void setupWithNormalTextColor(HBButton &button, const QString &normalHex, bool removeTitleShadow)
{
    setupWithNormalTextColorAndAlternateTextColor(button, normalHex, QStringLiteral("FFFFFF"), removeTitleShadow);
}

void setupWithNormalTextColorAndAlternateTextColor(HBButton &button, const QString &normalHex,
                                                   const QString &alternateHex, bool removeTitleShadow)
{
    // A text with no hex digits reads as 0, which gives black; only a null text gives an invalid
    // colour, which then falls back to the palette.
    button.setTitleColor(HBHex::colorFromHexadecimalValue(normalHex));
    button.setAlternateTitleColor(HBHex::colorFromHexadecimalValue(alternateHex));
    if (removeTitleShadow)
        button.setTitleShadowColor(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.0f));
}

} // namespace TitleColorr
