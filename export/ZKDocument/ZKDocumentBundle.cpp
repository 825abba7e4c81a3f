// The package's contents as a folder instead of a zip.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <utility>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKDocument/ZKZipArchive.h"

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

// Writes one entry of the package to a file of its own, whole or not at all.
bool copyEntry(const ZKZipReader::EntryReader &read, const QString &path, const QString &entry, QString *error)
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    const bool readWhole = written && read([&](QByteArrayView piece) {
        written = file.write(piece.data(), piece.size()) == piece.size();
        return written;
    });
    if (written && readWhole && file.commit())
        return true;
    *error = written && !readWhole ? QStringLiteral("%1 in the project package is damaged").arg(entry)
                                   : QStringLiteral("%1 could not be written: %2").arg(entry, file.errorString());
    return false;
}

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
    // The bundle is the package unpacked: the package holds the whole description and every picture
    // long after the run has let go of its records.
    if (m_packagePath.isEmpty())
        return failWith(QStringLiteral("the export made no project package (it was cancelled or failed), so there is nothing to save"));
    if (!QFileInfo(m_packagePath).isFile())
        return failWith(QStringLiteral("the project package %1 is no longer there").arg(m_packagePath));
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
    const QString imagesFolder = stagingPath + QLatin1Char('/') + QLatin1String(kImages);
    if (!QDir().mkdir(imagesFolder))
        return failWith(QStringLiteral("%1 could not be created").arg(QLatin1String(kImages)));

    bool hasData = false;
    QString reason;
    const QString imagePrefix = QLatin1String(kImages) + QLatin1Char('/');
    const bool unpacked = ZKZipReader::readEntries(
        m_packagePath,
        [&](const QString &entry, const ZKZipReader::EntryReader &read, QString *entryError) {
            if (entry == QLatin1String(kDataJson)) {
                hasData = true;
                return copyEntry(read, stagingPath + QLatin1Char('/') + entry, entry, entryError);
            }
            // Only what a package holds is unpacked, each picture as one file inside "Images".
            const QString image = entry.mid(imagePrefix.size());
            if (!entry.startsWith(imagePrefix) || !isPlainName(image) || !image.endsWith(QLatin1String(".png"))) {
                *entryError = QStringLiteral("the project package holds %1, which no project has").arg(entry);
                return false;
            }
            return copyEntry(read, imagesFolder + QLatin1Char('/') + image, entry, entryError);
        },
        &reason);
    if (!unpacked)
        return failWith(reason);
    if (!hasData)
        return failWith(QStringLiteral("the project package %1 holds no %2").arg(m_packagePath, QLatin1String(kDataJson)));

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
