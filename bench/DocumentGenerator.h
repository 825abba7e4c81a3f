#pragma once
// Writes a host document file of a given size for the benchmark, in the host's own file format, so
// that the export sees exactly what the loader makes of a real document. The mix: artboards of
// groups holding rectangles, ovals (some blurred, so they are rendered), texts (with and without a
// shared text style), bitmaps of a few repeated pictures and bitmaps of a picture of their own,
// symbol instances (some with a text or picture override) and nested groups; the masters sit on a
// page of their own.
#include <QString>

namespace zk::bench {

struct GeneratedDocument {
    QString error;           // empty on success
    qsizetype layers = 0;    // layers in the file (everything below the pages)
    qsizetype pictures = 0;  // distinct bitmap pictures
};

// Writes a document of about 'layers' layers (at least that many) at path.
GeneratedDocument writeDocument(const QString &path, qsizetype layers);

// Writes a document whose one layer is a square of 'points' points filled with a small picture:
// rendered at the export scale, its image is the largest a real document asks for.
GeneratedDocument writeLargeImageDocument(const QString &path, double points);

} // namespace zk::bench
