/*
 * Streams an RGBA PNG to disk in three stages that must run in order: begin writes the signature,
 * the header and an optional resolution chunk, writeRows turns each premultiplied row into
 * straight RGBA, filters it and feeds it to deflate, and finish emits the remaining compressed
 * data and the end chunk, then commits the save file. Compressed bytes collect in m_idat and leave
 * in IDAT chunks of kIdatSize. Every failure goes through fail, which keeps the first reason and
 * cancels, so the target path keeps its old contents.
 */
#include "host/PngStreamWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

constexpr int kBytesPerPixel = 4;
// Compressed data goes out in chunks of this size.
constexpr int kIdatSize = 256 * 1024;

// Big-endian, as PNG stores every integer: 300 (0x12C) becomes 00 00 01 2C.
void putUint32(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// Predicts from whichever of left, up and upper-left lies nearest to left + up - upLeft, with ties
// going to left, then up; a=10, b=20, c=15 gives p=15 and picks c.
unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Applies filter `type` to a row against the row above; returns the sum of the filtered bytes
// taken as signed values, the usual measure of how well a row will compress.
quint64 filterRow(int type, const unsigned char *row, const unsigned char *above, size_t size, unsigned char *out)
{
    // A filtered byte counts as its distance from zero when read as signed: 3 costs 3, 250 costs
    // 6.
    quint64 cost = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bytes of the first pixel have no left neighbour and PNG takes it as 0; for the first
        // row, above is the zeroed m_previous.
        const int left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
        const int up = above[i];
        const int upLeft = i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
        int predicted = 0;
        switch (type) {
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) / 2; break;
        case 4: predicted = paeth(left, up, upLeft); break;
        default: break;
        }
        // The subtraction wraps modulo 256, which is how PNG defines filtered bytes.
        const auto v = static_cast<unsigned char>(row[i] - predicted);
        out[i] = v;
        cost += v < 128 ? v : 256 - v;
    }
    return cost;
}

} // namespace

// open is set only after deflateInit succeeds, so the destructor never ends a stream that was not
// started.
struct PngStreamWriter::Zlib {
    z_stream stream{};
    bool open = false;
    ~Zlib()
    {
        if (open)
            deflateEnd(&stream);
    }
};

PngStreamWriter::PngStreamWriter() = default;

PngStreamWriter::~PngStreamWriter()
{
    // An image that was never finished is dropped rather than committed.
    cancel();
}

bool PngStreamWriter::fail(const QString &reason)
{
    // Later failures, including those during cancellation, do not replace the first reason.
    if (m_error.isEmpty())
        m_error = reason;
    cancel();
    return false;
}

void PngStreamWriter::cancel()
{
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
    m_zlib.reset();
}

bool PngStreamWriter::writeChunk(const char type[4], const QByteArray &data)
{
    QByteArray chunk;
    // Room for length, type and CRC, four bytes each.
    chunk.reserve(data.size() + 12);
    putUint32(chunk, static_cast<quint32>(data.size()));
    chunk.append(type, 4);
    chunk.append(data);
    // The CRC covers the type and the data but not the length, hence the offset of 4.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4),
                            static_cast<uInt>(data.size() + 4));
    putUint32(chunk, static_cast<quint32>(crc));
    if (m_file->write(chunk) != chunk.size())
        return fail(QStringLiteral("Could not write %1: %2").arg(m_path, m_file->errorString()));
    return true;
}

bool PngStreamWriter::begin(const QString &path, int width, int height, int dotsPerMeter)
{
    // begin may be called again on the same writer; any earlier file is discarded first.
    cancel();
    m_error.clear();
    m_path = path;
    if (width <= 0 || height <= 0)
        return fail(QStringLiteral("An image of %1 x %2 pixels cannot be written.").arg(width).arg(height));
    m_width = width;
    m_height = height;
    m_rowsWritten = 0;
    const size_t rowSize = static_cast<size_t>(width) * kBytesPerPixel;
    // The zeroed previous row serves as the row above the first one for the Up, Average and Paeth
    // filters.
    m_previous.assign(rowSize, 0);
    m_current.assign(rowSize, 0);
    // One byte more for the filter type that leads each row.
    m_filtered.assign(rowSize + 1, 0);
    m_trial.assign(rowSize, 0);
    m_idat.clear();

    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Could not write %1: %2").arg(path, m_file->errorString()));
    m_zlib = std::make_unique<Zlib>();
    if (deflateInit(&m_zlib->stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return fail(QStringLiteral("Could not start compressing %1.").arg(path));
    m_zlib->open = true;

    static const char signature[8] = {char(0x89), 'P', 'N', 'G', '\r', '\n', char(0x1a), '\n'};
    if (m_file->write(signature, 8) != 8)
        return fail(QStringLiteral("Could not write %1: %2").arg(path, m_file->errorString()));
    QByteArray header;
    putUint32(header, static_cast<quint32>(width));
    putUint32(header, static_cast<quint32>(height));
    header.append(char(8));  // bits per channel
    header.append(char(6));  // RGBA
    header.append(char(0));  // deflate
    header.append(char(0));  // adaptive filtering
    header.append(char(0));  // not interlaced
    if (!writeChunk("IHDR", header))
        return false;
    // Written only for a positive resolution, with the same value on both axes.
    if (dotsPerMeter > 0) {
        QByteArray physical;
        putUint32(physical, static_cast<quint32>(dotsPerMeter));
        putUint32(physical, static_cast<quint32>(dotsPerMeter));
        physical.append(char(1)); // metres
        if (!writeChunk("pHYs", physical))
            return false;
    }
    return true;
}

bool PngStreamWriter::flushIdat(bool force)
{
    // Without force only full chunks leave, so every IDAT but the last is exactly kIdatSize bytes;
    // force drains the rest.
    while (m_idat.size() >= kIdatSize || (force && !m_idat.isEmpty())) {
        const qsizetype n = std::min<qsizetype>(m_idat.size(), kIdatSize);
        if (!writeChunk("IDAT", m_idat.left(n)))
            return false;
        m_idat.remove(0, n);
    }
    return true;
}

bool PngStreamWriter::deflateRow(const unsigned char *row, size_t size, bool last)
{
    z_stream &z = m_zlib->stream;
    z.next_in = const_cast<Bytef *>(row);
    z.avail_in = static_cast<uInt>(size);
    unsigned char out[64 * 1024];
    int status = Z_OK;
    // A full output buffer means deflate may hold more, so the loop repeats; on the last row it
    // also runs until the stream reports its end.
    do {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR)
            return fail(QStringLiteral("Could not compress %1.").arg(m_path));
        m_idat.append(reinterpret_cast<const char *>(out), static_cast<qsizetype>(sizeof out - z.avail_out));
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    return flushIdat(false);
}

bool PngStreamWriter::writeRows(const QImage &band, int rows)
{
    if (!m_file)
        return fail(QStringLiteral("The image %1 was not started.").arg(m_path));
    // The format must be premultiplied ARGB32 because each scan line is read as QRgb values and
    // unpremultiplied.
    if (band.width() != m_width || rows < 0 || rows > band.height() || m_rowsWritten + rows > m_height
        || band.format() != QImage::Format_ARGB32_Premultiplied)
        return fail(QStringLiteral("The rows given for %1 do not fit the image.").arg(m_path));
    const size_t rowSize = m_current.size();
    for (int y = 0; y < rows; ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(band.constScanLine(y));
        unsigned char *out = m_current.data();
        for (int x = 0; x < m_width; ++x) {
            // PNG stores straight alpha, so colour channels are divided back by alpha.
            const QRgb p = qUnpremultiply(pixels[x]);
            out[0] = static_cast<unsigned char>(qRed(p));
            out[1] = static_cast<unsigned char>(qGreen(p));
            out[2] = static_cast<unsigned char>(qBlue(p));
            out[3] = static_cast<unsigned char>(qAlpha(p));
            out += kBytesPerPixel;
        }
        // The filter that makes the row cheapest, as PNG encoders commonly choose.
        quint64 best = ~quint64(0);
        for (int type = 0; type <= 4; ++type) {
            const quint64 cost = filterRow(type, m_current.data(), m_previous.data(), rowSize, m_trial.data());
            if (cost < best) {
                best = cost;
                m_filtered[0] = static_cast<unsigned char>(type);
                std::memcpy(m_filtered.data() + 1, m_trial.data(), rowSize);
            }
        }
        // Counted before deflating so that the final row is the one sent with Z_FINISH.
        ++m_rowsWritten;
        if (!deflateRow(m_filtered.data(), m_filtered.size(), m_rowsWritten == m_height))
            return false;
        // The unfiltered row just written becomes the row above for the next; the old buffer is
        // overwritten on the next pass.
        std::swap(m_previous, m_current);
    }
    return true;
}

bool PngStreamWriter::finish()
{
    if (!m_file)
        return fail(m_error.isEmpty() ? QStringLiteral("The image %1 was not started.").arg(m_path) : m_error);
    if (m_rowsWritten != m_height)
        return fail(QStringLiteral("The image %1 lacks %2 rows.").arg(m_path).arg(m_height - m_rowsWritten));
    if (!flushIdat(true) || !writeChunk("IEND", QByteArray()))
        return false;
    m_zlib.reset();
    if (!m_file->commit()) {
        // The reason is taken before the file is released, since the message comes from it.
        const QString reason = QStringLiteral("Could not write %1: %2").arg(m_path, m_file->errorString());
        m_file.reset();
        return fail(reason);
    }
    m_file.reset();
    return true;
}

} // namespace host
