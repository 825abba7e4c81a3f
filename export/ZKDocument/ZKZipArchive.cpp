#include "export/ZKDocument/ZKZipArchive.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <minizip/zip.h>
#include <zlib.h>

namespace zk {

namespace {
zipFile zipHandle(void *p)
{
    return static_cast<zipFile>(p);
}
} // namespace

ZKZipArchive::~ZKZipArchive()
{
    discard();
}

bool ZKZipArchive::fail(const QString &error)
{
    m_error = error;
    discard();
    return false;
}

bool ZKZipArchive::open(const QString &path)
{
    discard();
    m_error.clear();
    m_path = path;
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder").arg(path));
    m_tempPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    m_zip = zipOpen(QFile::encodeName(m_tempPath).constData(), APPEND_STATUS_CREATE);
    if (!m_zip)
        return fail(QStringLiteral("cannot create the package in %1").arg(info.absolutePath()));
    return true;
}

bool ZKZipArchive::addEntry(const QString &name, const QByteArray &bytes)
{
    if (!m_zip)
        return fail(QStringLiteral("the package is not open"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return fail(QStringLiteral("invalid entry name '%1'").arg(name));
    if (bytes.size() > 0x7FFFFFFF)
        return fail(QStringLiteral("entry %1 is too large for the package").arg(name));

    zip_fileinfo fileInfo{};
    const QDateTime now = QDateTime::currentDateTime();
    fileInfo.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    fileInfo.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    fileInfo.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    fileInfo.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    fileInfo.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    fileInfo.tmz_date.tm_sec = static_cast<uInt>(now.time().second());

    const QByteArray entryName = name.toUtf8();
    if (zipOpenNewFileInZip(zipHandle(m_zip), entryName.constData(), &fileInfo, nullptr, 0, nullptr, 0, nullptr,
                            Z_DEFLATED, Z_DEFAULT_COMPRESSION)
        != ZIP_OK)
        return fail(QStringLiteral("cannot add %1 to the package").arg(name));
    if (!bytes.isEmpty()
        && zipWriteInFileInZip(zipHandle(m_zip), bytes.constData(), static_cast<unsigned>(bytes.size())) != ZIP_OK) {
        zipCloseFileInZip(zipHandle(m_zip));
        return fail(QStringLiteral("cannot write %1 into the package (is the disk full?)").arg(name));
    }
    if (zipCloseFileInZip(zipHandle(m_zip)) != ZIP_OK)
        return fail(QStringLiteral("cannot finish %1 in the package (is the disk full?)").arg(name));
    return true;
}

bool ZKZipArchive::close()
{
    if (!m_zip)
        return fail(QStringLiteral("the package is not open"));
    const int result = zipClose(zipHandle(m_zip), nullptr);
    m_zip = nullptr;
    if (result != ZIP_OK)
        return fail(QStringLiteral("cannot finish the package (is the disk full?)"));
    // Replacing the destination by rename keeps either the old file or the complete new one.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("cannot move the package to %1").arg(m_path));
    m_tempPath.clear();
    return true;
}

void ZKZipArchive::discard()
{
    if (m_zip) {
        zipClose(zipHandle(m_zip), nullptr);
        m_zip = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}

} // namespace zk
