/*
 * Lets minizip read a zip archive straight from a QByteArray through I/O callbacks over a
 * ZipMemoryStream, which holds a pointer to the bytes and a read position. The constructor opens
 * the archive through these callbacks and walks the directory once. It indexes each entry by name
 * with its directory position, declared size, encryption flag and whether the name repeats. Any
 * failure is stored as the error, which makes isOpen false. read jumps to an indexed entry and
 * inflates it under a per-entry limit and a byte budget the caller carries across calls. It checks
 * the byte count and checksum before returning the data.
 */
#include "host/loader/ZipReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace host::loader {

// The archive bytes seen as a file by minizip's I/O layer.
struct ZipMemoryStream {
    // Points at the owning ZipReader's m_bytes, so the stream is only valid while that reader
    // lives.
    const QByteArray *bytes = nullptr;
    // Offset of the next byte memRead returns; memSeek keeps it at or below the archive size.
    std::uint64_t position = 0;
};

namespace {

ZipMemoryStream *streamOf(voidpf stream)
{
    return static_cast<ZipMemoryStream *>(stream);
}

// The file name is ignored. The opaque pointer (the reader's stream) is returned as the file
// handle, so every callback works on the same ZipMemoryStream.
voidpf ZCALLBACK memOpen(voidpf opaque, const void *, int mode)
{
    // Only reading is offered: the archive in memory is never changed.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return opaque;
}

// Copies what is left up to size bytes and returns 0 at the end. Example: at position 90 of a
// 100-byte archive, a request for 64 copies 10 bytes.
uLong ZCALLBACK memRead(voidpf, voidpf stream, void *buf, uLong size)
{
    ZipMemoryStream *s = streamOf(stream);
    const auto total = static_cast<std::uint64_t>(s->bytes->size());
    if (s->position >= total)
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(size, total - s->position);
    std::memcpy(buf, s->bytes->constData() + s->position, count);
    s->position += count;
    return static_cast<uLong>(count);
}

// Nothing is ever written: zero bytes are reported for any write.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memTell(voidpf, voidpf stream)
{
    return streamOf(stream)->position;
}

// Returns -1 for an unknown origin or a target past the end, and 0 on success.
long ZCALLBACK memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    ZipMemoryStream *s = streamOf(stream);
    const auto total = static_cast<std::uint64_t>(s->bytes->size());
    std::uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = total; break;
    default: return -1;
    }
    // Offsets past the end are refused so that a damaged directory fails here and not later.
    if (offset > total || base > total - offset)
        return -1;
    // Reached only when base + offset ≤ total, a check written without forming the sum so it can't
    // wrap. Example: total 100, SEEK_CUR from 90 with offset 20 fails since 90 > 100 − 20.
    s->position = base + offset;
    return 0;
}

// Nothing to release here: the stream belongs to the ZipReader and lives as long as it does.
int ZCALLBACK memClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memError(voidpf, voidpf)
{
    return 0;
}

QString entryName(const char *raw, uLong flags)
{
    // Bit 11: the name is UTF-8. Older tools wrote code page 437; Latin-1 keeps such names stable.
    return (flags & (1u << 11)) ? QString::fromUtf8(raw) : QString::fromLatin1(raw);
}

} // namespace

// m_bytes is declared before m_stream, so the bytes are moved in before the stream that will point
// at them exists.
ZipReader::ZipReader(QByteArray bytes, qsizetype maxEntries)
    : m_bytes(std::move(bytes))
    , m_stream(std::make_unique<ZipMemoryStream>())
{
    // Must point at the member, not the parameter: the moved-from parameter is gone once the
    // constructor returns.
    m_stream->bytes = &m_bytes;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memOpen;
    functions.zread_file = memRead;
    functions.zwrite_file = memWrite;
    functions.ztell64_file = memTell;
    functions.zseek64_file = memSeek;
    functions.zclose_file = memClose;
    functions.zerror_file = memError;
    functions.opaque = m_stream.get();

    // "memory" is only the name handed to memOpen, which ignores it.
    m_unz = unzOpen2_64("memory", &functions);
    if (!m_unz) {
        m_error = QStringLiteral("it is not a zip archive, or the archive is truncated or damaged");
        return;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_unz, &global) != UNZ_OK) {
        m_error = QStringLiteral("the zip archive's directory can't be read");
        return;
    }
    // The directory's stated count is checked before walking it; the loop below checks again as it
    // goes.
    if (global.number_entry > static_cast<ZPOS64_T>(maxEntries)) {
        m_error = QStringLiteral("the zip archive lists %1 entries, more than the %2 this loader reads")
                      .arg(global.number_entry)
                      .arg(maxEntries);
        return;
    }
    int status = unzGoToFirstFile(m_unz);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        // Names of 1024 bytes or more don't fit, and such entries are left out of the index (see
        // the size check below), so reading them reports Missing.
        char name[1024];
        if (unzGetCurrentFileInfo64(m_unz, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            m_error = QStringLiteral("the zip archive's directory is damaged");
            return;
        }
        unz64_file_pos pos{};
        if (info.size_filename < sizeof name && unzGetFilePos64(m_unz, &pos) == UNZ_OK) {
            const QString key = entryName(name, info.flag);
            Entry entry;
            entry.position = pos.pos_in_zip_directory;
            entry.number = pos.num_of_file;
            entry.declaredSize = info.uncompressed_size;
            entry.encrypted = (info.flag & 1u) != 0;
            // On a repeated name the first entry stays indexed but is marked duplicate, so read
            // refuses the name instead of picking one copy.
            if (auto it = m_entries.find(key); it != m_entries.end())
                it->duplicate = true;
            else
                m_entries.insert(key, entry);
        }
        if (static_cast<qsizetype>(m_entries.size()) > maxEntries) {
            m_error = QStringLiteral("the zip archive holds more than the %1 entries this loader reads").arg(maxEntries);
            return;
        }
        status = unzGoToNextFile(m_unz);
    }
    // The loop stops on any status other than UNZ_OK; only end-of-list means the whole directory
    // was read.
    if (status != UNZ_END_OF_LIST_OF_FILE)
        m_error = QStringLiteral("the zip archive's directory is damaged");
}

// m_unz is null only when opening failed; a reader that failed later still holds the handle and
// closes it here.
ZipReader::~ZipReader()
{
    if (m_unz)
        unzClose(m_unz);
}

ZipReader::ReadResult ZipReader::read(const QString &name, qint64 maxBytes, qint64 &totalBudget)
{
    ReadResult result;
    // Unopened readers and unknown names keep the default Missing status; from here on failures
    // report Damaged unless a size limit is hit.
    if (!isOpen())
        return result;
    const auto it = m_entries.constFind(name);
    if (it == m_entries.constEnd())
        return result;
    const Entry entry = *it;
    result.status = ReadStatus::Damaged;
    if (entry.duplicate) {
        result.detail = QStringLiteral("the archive holds more than one entry named \"%1\"").arg(name);
        return result;
    }
    if (entry.encrypted) {
        result.detail = QStringLiteral("the entry \"%1\" is encrypted").arg(name);
        return result;
    }
    // The smaller of the entry limit and what is left of the budget; a negative budget counts as 0
    // below. Example: maxBytes 10 MB with 3 MB left fails an entry declaring 4 MB before any
    // inflating.
    const qint64 limit = std::min(maxBytes, totalBudget);
    if (entry.declaredSize > static_cast<std::uint64_t>(std::max<qint64>(limit, 0))) {
        result.status = ReadStatus::TooLarge;
        result.detail = QStringLiteral("the entry \"%1\" is %2 bytes, more than the %3 bytes allowed")
                            .arg(name)
                            .arg(entry.declaredSize)
                            .arg(limit);
        return result;
    }
    unz64_file_pos pos{entry.position, entry.number};
    if (unzGoToFilePos64(m_unz, &pos) != UNZ_OK || unzOpenCurrentFile(m_unz) != UNZ_OK) {
        result.detail = QStringLiteral("the entry \"%1\" can't be opened").arg(name);
        return result;
    }
    QByteArray data;
    // Safe to reserve since declaredSize has just been checked against the limit.
    data.reserve(static_cast<qsizetype>(entry.declaredSize));
    char buffer[64 * 1024];
    int got = 0;
    // The declared size is not trusted: the inflated bytes are counted as they come.
    while ((got = unzReadCurrentFile(m_unz, buffer, sizeof buffer)) > 0) {
        // Checked before appending, so the buffer never grows past the limit, whatever the
        // directory declared.
        if (data.size() + got > limit) {
            unzCloseCurrentFile(m_unz);
            result.status = ReadStatus::TooLarge;
            result.detail = QStringLiteral("the entry \"%1\" inflates to more than the %2 bytes allowed").arg(name).arg(limit);
            return result;
        }
        data.append(buffer, got);
    }
    // The checksum is checked on closing, but only when as many bytes came as the directory
    // records: data that ends early would pass unchecked.
    const int closed = unzCloseCurrentFile(m_unz);
    if (got < 0 || closed != UNZ_OK || static_cast<std::uint64_t>(data.size()) != entry.declaredSize) {
        result.detail = closed == UNZ_CRCERROR
            ? QStringLiteral("the entry \"%1\" is damaged (its checksum does not match)").arg(name)
            : QStringLiteral("the entry \"%1\" is truncated or damaged").arg(name);
        return result;
    }
    // The budget is lowered only after a successful read, so failed reads cost the caller nothing.
    totalBudget -= data.size();
    result.status = ReadStatus::Ok;
    result.bytes = std::move(data);
    return result;
}

} // namespace host::loader
