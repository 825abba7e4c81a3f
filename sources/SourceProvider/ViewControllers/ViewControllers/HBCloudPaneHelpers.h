#pragma once
// Small pieces the two cloud panes share: how an error reads in the console, the look of their
// image buttons and texts made from the pane's constants.
#include <QString>

#include "sources/SourceProvider/Services/HBService.h"

class HBButton;

namespace hbcloudpane {

// "Error Domain=<domain> Code=<code> "<description>"", the way the console shows an error.
QString errorDescription(const HBError &error);

// A text constant of the panes.
inline QString text(const char16_t *constant)
{
    return QString::fromUtf16(constant);
}

// The quiet image button ("btn_off" / "btn_on") and the lit one ("btn_on" / "btn_on_press").
void setQuietButtonImages(HBButton &button);
void setLitButtonImages(HBButton &button);

} // namespace hbcloudpane
