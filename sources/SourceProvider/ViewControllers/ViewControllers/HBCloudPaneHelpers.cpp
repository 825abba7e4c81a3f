/*
 * Turns a service error into console text and gives the cloud panes' image buttons their two
 * looks; each button helper sets the normal image first and then the alternate (pressed) one.
 */
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudPaneHelpers.h"

#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBButton.h"

namespace hbcloudpane {

QString errorDescription(const HBError &error)
{
    // The placeholders are filled in order; for example domain "D", code 3 and description "x"
    // give Error Domain=D Code=3 "x".
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(error.domain).arg(error.code).arg(error.localizedDescription);
}

void setQuietButtonImages(HBButton &button)
{
    button.setImage(HBImages::imageForResource(QStringLiteral("btn_off")));
    button.setAlternateImage(HBImages::imageForResource(QStringLiteral("btn_on")));
}

void setLitButtonImages(HBButton &button)
{
    button.setImage(HBImages::imageForResource(QStringLiteral("btn_on")));
    button.setAlternateImage(HBImages::imageForResource(QStringLiteral("btn_on_press")));
}

} // namespace hbcloudpane
