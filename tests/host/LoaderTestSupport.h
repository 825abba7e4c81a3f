#pragma once
// Helpers of the loader tests: zip archives made in the test, fixture entries read raw.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

namespace loadertest {

struct ZipEntry {
    QString name;
    QByteArray bytes;
    bool stored = false; // written without compression
};

// A zip archive holding the entries, made with minizip in a private scratch folder.
QByteArray makeZip(const std::vector<ZipEntry> &entries);

// The raw entries of a fixture in tests/fixtures/sketch/.
QByteArray fixtureBytes(const QString &fixture);
QByteArray fixtureEntry(const QString &fixture, const QString &entry);
QJsonObject fixtureJson(const QString &fixture, const QString &entry);

// A small valid document: one page holding the given layers, at the given file-format version.
std::vector<ZipEntry> documentEntries(const QJsonArray &layers, int version = 121);

} // namespace loadertest
