#pragma once
// Reads a project package the way its readers do and checks it against the package format: the
// zip container, "Data.json" first, the top-level keys, every element's keys by kind, the shapes
// of the records, and that every image entry is named by the tree.
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zk::test {

struct PackageReport {
    QStringList problems;           // empty when the package follows the format
    QStringList entryNames;         // in archive order
    QJsonObject data;               // "Data.json"
    QMap<QString, QByteArray> images; // image name (without folder and extension) -> PNG bytes
    QSet<QString> namedImages;      // every image name the tree names
    QSet<QString> expectedImages;   // names that must have a picture (bitmaps, rendered shape groups, previews, overrides)
    int elementCount = 0;
    QMap<QString, int> elementsByType;

    bool ok() const { return problems.isEmpty(); }
    QString summary() const { return problems.join(QLatin1Char('\n')); }
};

PackageReport checkPackage(const QString &zipPath);

} // namespace zk::test
