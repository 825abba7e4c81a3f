#pragma once
// The loader's resource bundle "bundleWithNibs": the folder of what its windows load as data, the
// images they show by name ("iconFS", "btn_off", ...). It is compiled into the library as the Qt
// resource folder ":/bundleWithNibs". The windows' layouts are code and need nothing of it: without
// the bundle every window is still built, the default way, only without its images.
#include <QPixmap>
#include <QString>

#include <optional>

inline constexpr char16_t kPodBundleResourceName[] = u"bundleWithNibs";

// One resource bundle: a folder whose files are looked up by name.
class HBResourceBundle {
public:
    explicit HBResourceBundle(QString path) : m_path(std::move(path)) {}
    const QString &bundlePath() const { return m_path; }
    // The image of that name (the file name plus ".png"), or a null pixmap when the bundle has none.
    QPixmap imageForResource(const QString &name) const;

private:
    QString m_path;
};

// Finds the loader's resource bundle; one per process, main thread.
class HBPodBundle {
public:
    static HBPodBundle &sharedInstance();

    // The bundle "bundleWithNibs" in the library's resources, or nothing when it is missing.
    std::optional<HBResourceBundle> bundleForResources() const;

    // The folder the bundle is looked for in: the library's resources (":"). Tests point it at
    // another folder, or at one without the bundle.
    const QString &resourcesRoot() const { return m_resourcesRoot; }
    void setResourcesRoot(const QString &root) { m_resourcesRoot = root; }

private:
    HBPodBundle() = default;

    QString m_resourcesRoot = QStringLiteral(":");
};
