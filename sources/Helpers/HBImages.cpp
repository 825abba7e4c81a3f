/*
 * Finds the shared bundle again on each call and asks it for the image; when there is no bundle,
 * the result is a null pixmap.
 */
#include "sources/Helpers/HBImages.h"

#include "sources/Helpers/HBPodBundle.h"

namespace HBImages {

QPixmap imageForResource(const QString &name)
{
    const std::optional<HBResourceBundle> bundle = HBPodBundle::sharedInstance().bundleForResources();
    return bundle ? bundle->imageForResource(name) : QPixmap();
}

} // namespace HBImages
