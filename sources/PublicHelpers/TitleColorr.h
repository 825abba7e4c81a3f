#pragma once
// Title colours of the loader's buttons, given as hex texts (see HBHex).
#include <QString>

class HBButton;

namespace TitleColorr {

// The title in the normal colour, and in white while the button is pressed.
void setupWithNormalTextColor(HBButton &button, const QString &normalHex, bool removeTitleShadow);

// The title in the normal colour, and in the alternate colour while the button is pressed. With
// removeTitleShadow both get a fully transparent white shadow, which hides any shadow the title had;
// without it the title keeps the shadow it has.
void setupWithNormalTextColorAndAlternateTextColor(HBButton &button, const QString &normalHex,
                                                   const QString &alternateHex, bool removeTitleShadow);

} // namespace TitleColorr
