/*
 * Finds the resource bundle folder under the shared finder's root and loads named PNG images from
 * it. Whether the folder exists is checked on every request; the result is not cached, so a
 * changed root takes effect at once.
 */
#include "sources/Helpers/HBPodBundle.h"

#include <QFileInfo>

QPixmap HBResourceBundle::imageForResource(const QString &name) const
{
    // A name is one file of the bundle, never a path out of it.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    // For example, "iconFS" in bundle folder P reads P/iconFS.png; a missing or unreadable file
    // gives a null pixmap.
    return QPixmap(m_path + QLatin1Char('/') + name + QStringLiteral(".png"));
}

HBPodBundle &HBPodBundle::sharedInstance()
{
    static HBPodBundle *instance = new HBPodBundle;
    return *instance;
}

std::optional<HBResourceBundle> HBPodBundle::bundleForResources() const
{
    const QString path = m_resourcesRoot + QLatin1Char('/') + QString::fromUtf16(kPodBundleResourceName);
    if (!QFileInfo(path).isDir())
        return std::nullopt;
    return HBResourceBundle(path);
}
