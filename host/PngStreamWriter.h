#pragma once
// A PNG file written row by row: the rows go through the filter and deflate as they arrive, so an
// image of any size costs the memory of one row (plus zlib's window), never of the whole picture.
// The file is written beside its path and renamed into place once complete, so no half-written
// file ever sits under the name.
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <memory>
#include <vector>

namespace host {

class PngStreamWriter {
public:
    PngStreamWriter();
    ~PngStreamWriter();
    PngStreamWriter(const PngStreamWriter &) = delete;
    PngStreamWriter &operator=(const PngStreamWriter &) = delete;

    // Starts a width x height image with 8-bit RGBA pixels at the given resolution (dots per
    // metre; 0 leaves it out). False with the reason in error().
    bool begin(const QString &path, int width, int height, int dotsPerMeter);
    // Appends the first `rows` rows of a premultiplied ARGB image as wide as the PNG.
    bool writeRows(const QImage &band, int rows);
    // Ends the image and puts the file in place; false when rows are missing or writing failed.
    bool finish();
    // Drops what was written; the path keeps what it held before.
    void cancel();

    const QString &error() const { return m_error; }

private:
    bool fail(const QString &reason);
    bool writeChunk(const char type[4], const QByteArray &data);
    bool deflateRow(const unsigned char *row, size_t size, bool last);
    bool flushIdat(bool force);

    struct Zlib;
    std::unique_ptr<Zlib> m_zlib;
    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    QString m_error;
    int m_width = 0;
    int m_height = 0;
    int m_rowsWritten = 0;
    std::vector<unsigned char> m_previous;  // the last row, unfiltered
    std::vector<unsigned char> m_current;
    std::vector<unsigned char> m_filtered;  // filter type byte + filtered row
    std::vector<unsigned char> m_trial;
    QByteArray m_idat;                      // compressed bytes waiting for their chunk
};

} // namespace host
