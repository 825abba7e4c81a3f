// The package's contents as a folder instead of a zip.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <utility>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKExportManager/ZKExportManager.h"

namespace zk {

namespace {

// A name that stays one entry inside the folder it is joined to.
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

// Whether the folder at path is a bundle this writer made: "Data.json" and at most "Images", which
// holds nothing but PNG files, and no links anywhere. Only such a folder is ever replaced.
bool isBundleFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QFileInfoList entries = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool hasData = false;
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            return false;
        if (entry.fileName() == QLatin1String(kDataJson) && entry.isFile()) {
            hasData = true;
        } else if (entry.fileName() == QLatin1String(kImages) && entry.isDir()) {
            const QFileInfoList images =
                QDir(entry.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &image : images) {
                if (image.isSymLink() || !image.isFile() || image.suffix() != QLatin1String("png"))
                    return false;
            }
        } else {
            return false;
        }
    }
    return hasData;
}

// Removes a half-built bundle whatever way the writing ends, unless it was moved into place.
class StagingFolder {
public:
    explicit StagingFolder(QString path) : m_path(std::move(path)) {}
    ~StagingFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;
    void release() { m_path.clear(); }

private:
    QString m_path;
};

} // namespace

bool ZKDocument::saveDocumetAsBundle(const QString &folder, const QString &name, QString *error)
{
    TObjLog &log = TObjLog::shared();
    log.debugActionLog(QStringLiteral("Save document as path: "), QStringLiteral("%1 with name: %2").arg(folder, name));
    const auto failWith = [&](const QString &reason) {
        log.debugLog(QStringLiteral("Save error:: %1").arg(reason));
        if (error)
            *error = reason;
        return false;
    };
    if (!isPlainName(name))
        return failWith(QStringLiteral("\"%1\" is not a name for a folder").arg(name));
    const QString path = folder + QLatin1Char('/') + name;
    log.debugLog(QStringLiteral("-> path: %1").arg(path));
    const QFileInfo target(path);
    const bool replacing = target.exists() || target.isSymLink();
    if (replacing && !isBundleFolder(path))
        return failWith(QStringLiteral("%1 already exists and is not a project bundle; it is left as it is").arg(path));

    // Built beside its place, so that it is moved there complete or not at all. A plain new folder
    // (not a private temporary one) so that the bundle gets the permissions any folder of the user's
    // would get.
    const QString stagingPath = folder + QStringLiteral("/.") + name + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkdir(stagingPath))
        return failWith(QStringLiteral("%1 could not be created").arg(path));
    StagingFolder staging(stagingPath);
    log.debugLog(QStringLiteral("-> data JSON path: %1").arg(path + QLatin1Char('/') + QLatin1String(kDataJson)));
    QSaveFile jsonFile(stagingPath + QLatin1Char('/') + QLatin1String(kDataJson));
    const bool jsonWritten = jsonFile.open(QIODevice::WriteOnly)
        && writeDataJson([&jsonFile](QByteArrayView piece) { return jsonFile.write(piece.data(), piece.size()) == piece.size(); })
        && jsonFile.commit();
    if (!jsonWritten)
        return failWith(QStringLiteral("%1 could not be written: %2").arg(QLatin1String(kDataJson), jsonFile.errorString()));

    const QString imagesFolder = stagingPath + QLatin1Char('/') + QLatin1String(kImages);
    if (!QDir().mkdir(imagesFolder))
        return failWith(QStringLiteral("%1 could not be created").arg(QLatin1String(kImages)));
    for (const PackageImage &image : packageImages()) {
        const QString source = ZKExportManager::sharedInstance().pathForImageName(image.name);
        if (source.isEmpty() || !QFileInfo::exists(source)) {
            if (image.required)
                log.errorLog(QStringLiteral("image %1 is named by the project but is not in the images buffer").arg(image.name));
            continue;
        }
        QFile png(source);
        if (!png.copy(imagesFolder + QLatin1Char('/') + image.name + QStringLiteral(".png")))
            return failWith(QStringLiteral("image %1 could not be copied: %2").arg(image.name, png.errorString()));
    }

    // Into place. An earlier bundle steps aside first and comes back if the move fails.
    QString aside;
    if (replacing) {
        aside = folder + QStringLiteral("/.") + name + QStringLiteral(".old-") + QUuid::createUuid().toString(QUuid::Id128);
        if (!QDir().rename(path, aside))
            return failWith(QStringLiteral("the bundle already at %1 could not be replaced").arg(path));
    }
    if (!QDir().rename(stagingPath, path)) {
        if (replacing)
            QDir().rename(aside, path);
        return failWith(QStringLiteral("%1 could not be moved into place").arg(path));
    }
    staging.release();
    if (replacing)
        QDir(aside).removeRecursively();
    return true;
}

} // namespace zk
