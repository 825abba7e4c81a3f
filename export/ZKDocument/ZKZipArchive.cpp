/*
 * Writes and reads project packages through minizip and zlib. ZKZipArchive opens a temporary
 * ".part" file beside the destination and takes entries in one of three ways: streamed
 * (beginEntry, writeEntry, endEntry), whole (addEntry), or deflated beforehand by zkDeflateEntry
 * (addDeflatedEntry). On close it renames the finished file over the destination. Each failure
 * goes through fail(), which records the reason and discards the temporary file, so after one
 * error the archive must be opened again. ZKZipReader walks an existing package entry by entry,
 * handing the visitor a reader that inflates the current entry in 64 KiB pieces and checks its
 * length and checksum.
 */
#include "export/ZKDocument/ZKZipArchive.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace zk {

namespace {
// The header keeps the handle as void *; this casts it back to minizip's zipFile.
zipFile zipHandle(void *p)
{
    return static_cast<zipFile>(p);
}
} // namespace

ZKZipArchive::~ZKZipArchive()
{
    // An unfinished archive is closed and its temporary file removed; after a successful close()
    // the temporary path is empty, so nothing is removed.
    discard();
}

bool ZKZipArchive::fail(const QString &error)
{
    m_error = error;
    // The archive is dropped on any error, so later calls report that the package is not open
    // until open() is called again.
    discard();
    return false;
}

bool ZKZipArchive::open(const QString &path)
{
    // Reopening abandons any archive in progress, deleting its temporary file.
    discard();
    m_error.clear();
    m_path = path;
    const QFileInfo info(path);
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder").arg(path));
    // Example: for /dir/a.zip the temporary file is /dir/.a.zip.<uuid>.part, in the same folder,
    // so close() renames within one filesystem.
    m_tempPath = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
    m_zip = zipOpen(QFile::encodeName(m_tempPath).constData(), APPEND_STATUS_CREATE);
    if (!m_zip)
        return fail(QStringLiteral("cannot create the package in %1").arg(info.absolutePath()));
    return true;
}

bool ZKZipArchive::openEntry(const QString &name, bool raw)
{
    if (!m_zip)
        return fail(QStringLiteral("the package is not open"));
    // Entries cannot overlap, because minizip writes one entry at a time; starting a second while
    // one is open fails the whole archive.
    if (m_inEntry)
        return fail(QStringLiteral("entry %1 was not finished before %2").arg(m_entryName, name));
    // Rejects absolute names and any name containing "..", even inside a longer part such as
    // "a..b".
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return fail(QStringLiteral("invalid entry name '%1'").arg(name));

    zip_fileinfo fileInfo{};
    const QDateTime now = QDateTime::currentDateTime();
    // minizip's tm_zip takes the full year and months counted from 0, hence the -1 on the month
    // alone.
    fileInfo.tmz_date.tm_year = static_cast<uInt>(now.date().year());
    fileInfo.tmz_date.tm_mon = static_cast<uInt>(now.date().month() - 1);
    fileInfo.tmz_date.tm_mday = static_cast<uInt>(now.date().day());
    fileInfo.tmz_date.tm_hour = static_cast<uInt>(now.time().hour());
    fileInfo.tmz_date.tm_min = static_cast<uInt>(now.time().minute());
    fileInfo.tmz_date.tm_sec = static_cast<uInt>(now.time().second());

    const QByteArray entryName = name.toUtf8();
    // With raw set to 1, minizip stores the bytes it is given without deflating them, so
    // addDeflatedEntry can supply already compressed data while the entry is still marked
    // Z_DEFLATED.
    if (zipOpenNewFileInZip2(zipHandle(m_zip), entryName.constData(), &fileInfo, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, raw ? 1 : 0)
        != ZIP_OK)
        return fail(QStringLiteral("cannot add %1 to the package").arg(name));
    m_inEntry = true;
    m_entryName = name;
    m_entrySize = 0;
    return true;
}

bool ZKZipArchive::beginEntry(const QString &name)
{
    return openEntry(name, false);
}

bool ZKZipArchive::writeEntry(QByteArrayView bytes)
{
    if (!m_zip || !m_inEntry)
        return fail(QStringLiteral("no entry of the package is open"));
    // The size is counted before writing. Example: with 0xFFFFFFF0 bytes already written, a
    // further 32 exceed the limit, and the whole archive fails.
    m_entrySize += static_cast<quint64>(bytes.size());
    if (m_entrySize > kMaxEntrySize)
        return fail(QStringLiteral("entry %1 is too large for the package").arg(m_entryName));
    // minizip takes at most 4 GiB - 1 a call; the pieces here are far smaller, but stay safe.
    constexpr qsizetype kPiece = qsizetype(1) << 30;
    // Pieces of 1 GiB keep each length within the unsigned count that minizip takes.
    for (qsizetype done = 0; done < bytes.size(); done += kPiece) {
        const auto piece = static_cast<unsigned>(std::min(kPiece, bytes.size() - done));
        if (zipWriteInFileInZip(zipHandle(m_zip), bytes.data() + done, piece) != ZIP_OK) {
            // Closes the broken entry before fail() closes the archive.
            zipCloseFileInZip(zipHandle(m_zip));
            m_inEntry = false;
            return fail(QStringLiteral("cannot write %1 into the package (is the disk full?)").arg(m_entryName));
        }
    }
    return true;
}

bool ZKZipArchive::endEntry()
{
    if (!m_zip || !m_inEntry)
        return fail(QStringLiteral("no entry of the package is open"));
    // Cleared before closing, so a failed close does not leave the entry marked open.
    m_inEntry = false;
    if (zipCloseFileInZip(zipHandle(m_zip)) != ZIP_OK)
        return fail(QStringLiteral("cannot finish %1 in the package (is the disk full?)").arg(m_entryName));
    return true;
}

bool ZKZipArchive::addEntry(const QString &name, const QByteArray &bytes)
{
    return beginEntry(name) && writeEntry(bytes) && endEntry();
}

bool ZKZipArchive::addDeflatedEntry(const QString &name, const ZKDeflatedEntry &entry)
{
    if (!entry.ok)
        return fail(QStringLiteral("cannot compress %1").arg(name));
    if (entry.size > kMaxEntrySize || static_cast<quint64>(entry.deflated.size()) > kMaxEntrySize)
        return fail(QStringLiteral("entry %1 is too large for the package").arg(name));
    if (!openEntry(name, true))
        return false;
    // The raw entry is written and closed right here without writeEntry(). The write result is
    // held until after the close, so the entry is closed even when the write failed.
    m_inEntry = false;
    const bool written = entry.deflated.isEmpty()
        || zipWriteInFileInZip(zipHandle(m_zip), entry.deflated.constData(), static_cast<unsigned>(entry.deflated.size())) == ZIP_OK;
    // A raw close needs the original size and CRC, which minizip cannot derive from deflated
    // bytes; zkDeflateEntry computed them beforehand.
    if (zipCloseFileInZipRaw(zipHandle(m_zip), static_cast<uLong>(entry.size), static_cast<uLong>(entry.crc)) != ZIP_OK || !written)
        return fail(QStringLiteral("cannot write %1 into the package (is the disk full?)").arg(name));
    return true;
}

ZKDeflatedEntry zkDeflateEntry(QByteArrayView bytes)
{
    ZKDeflatedEntry entry;
    entry.size = static_cast<quint64>(bytes.size());
    // Larger input returns with ok false, because a zip without zip64 records cannot hold it.
    if (entry.size > 0xFFFFFFFEu)
        return entry;
    // crc32(0, nullptr, 0) gives the CRC's starting value; crc32_z takes a size_t length, so the
    // whole buffer is checksummed in one call.
    entry.crc = static_cast<quint32>(crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(bytes.data()),
                                              static_cast<z_size_t>(bytes.size())));
    // The same stream the archive makes for its own entries: raw deflate, default level,
    // 15-bit window, memory level 8, default strategy.
    z_stream stream{};
    // Negative window bits select raw deflate, with no zlib header or trailer, which is the form a
    // zip entry stores.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return entry;
    // deflateBound is an upper limit for a single Z_FINISH call, so one deflate() must end the
    // stream; Z_STREAM_END confirms it did.
    entry.deflated.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    // avail_in is a uInt; sizes above 0xFFFFFFFE returned earlier, so the cast keeps the full
    // length.
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(entry.deflated.data());
    stream.avail_out = static_cast<uInt>(entry.deflated.size());
    const int result = deflate(&stream, Z_FINISH);
    entry.deflated.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    entry.ok = result == Z_STREAM_END;
    if (!entry.ok)
        entry.deflated.clear();
    // Frees the unused tail of the bound-sized buffer while the entry waits to be added.
    entry.deflated.squeeze();
    return entry;
}

bool ZKZipArchive::close()
{
    if (!m_zip)
        return fail(QStringLiteral("the package is not open"));
    if (m_inEntry)
        return fail(QStringLiteral("entry %1 was not finished").arg(m_entryName));
    // zipClose writes the central directory; if it fails, fail() removes the temporary file and
    // the destination stays untouched.
    const int result = zipClose(zipHandle(m_zip), nullptr);
    m_zip = nullptr;
    if (result != ZIP_OK)
        return fail(QStringLiteral("cannot finish the package (is the disk full?)"));
    // Replacing the destination by rename keeps either the old file or the complete new one.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("cannot move the package to %1").arg(m_path));
    // Cleared so that the destructor's discard() removes nothing.
    m_tempPath.clear();
    return true;
}

void ZKZipArchive::discard()
{
    m_inEntry = false;
    if (m_zip) {
        zipClose(zipHandle(m_zip), nullptr);
        m_zip = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}

bool ZKZipReader::readEntries(const QString &path, const EntryVisitor &visit, QString *error)
{
    const auto failWith = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return failWith(QStringLiteral("%1 cannot be read as a package").arg(path));
    // unzClose as the deleter closes the package on every return, early failures included.
    const std::unique_ptr<void, int (*)(unzFile)> closing(zip, unzClose);
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK)
            return failWith(QStringLiteral("the package %1 is damaged").arg(path));
        unz_file_info64 info{};
        char name[1024];
        // A name of 1024 bytes or more would be cut short in the buffer, so it is rejected rather
        // than read truncated.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK
            || info.size_filename >= sizeof name)
            return failWith(QStringLiteral("the package %1 names an entry it cannot read").arg(path));
        const QString entryName = QString::fromUtf8(name, static_cast<qsizetype>(info.size_filename));
        const quint64 recordedSize = info.uncompressed_size;
        // The reader reads through the shared handle, which is positioned at the current entry, so
        // it only makes sense inside visit() for that entry.
        const EntryReader read = [zip, recordedSize](const std::function<bool(QByteArrayView)> &sink) {
            if (unzOpenCurrentFile(zip) != UNZ_OK)
                return false;
            char buffer[64 * 1024];
            int n = 0;
            bool taken = true;
            quint64 size = 0;
            // Ends when the sink refuses a piece, at end of data (0), or on an inflate error
            // (negative).
            while (taken && (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
                size += static_cast<quint64>(n);
                taken = sink(QByteArrayView(buffer, n));
            }
            // Closing the entry checks its checksum, but only once as many bytes came as the
            // package records: data that ends early would pass unchecked.
            const int closed = unzCloseCurrentFile(zip);
            // n == 0 means the data ended cleanly. A refusal leaves n positive, and an error
            // leaves it negative.
            return taken && n == 0 && size == recordedSize && closed == UNZ_OK;
        };
        if (!visit(entryName, read, error))
            return false;
    }
    return true;
}

} // namespace zk
