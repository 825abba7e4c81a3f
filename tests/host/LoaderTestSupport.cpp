/*
 * Builds and reads zip archives for the loader tests. makeZip writes the entries with minizip to a
 * uniquely named file in a private scratch folder, reads that file back into memory and deletes
 * it. The fixture helpers read a fixture archive whole and pull single entries out through the
 * host's ZipReader. documentEntries assembles the three entries of a one-page document whose
 * document.json refers to its page entry by path. Failures are reported as gtest expectations
 * rather than return values, so a broken step marks the running test failed while the helper still
 * returns whatever it read.
 */
#include "tests/host/LoaderTestSupport.h"

#include "host/loader/ZipReader.h"
#include "platform/PrivateTemp.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>
#include <minizip/zip.h>

namespace loadertest {

QByteArray makeZip(const std::vector<ZipEntry> &entries)
{
    const auto folder = zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.loader"));
    EXPECT_TRUE(folder.ok()) << folder.error.toStdString();
    // A fresh UUID per call keeps the archives made by repeated calls apart in the shared folder.
    const QString path = folder.path + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".zip");
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const ZipEntry &entry : entries) {
        zip_fileinfo info{};
        const QByteArray name = entry.name.toUtf8();
        // Method and level 0 store the entry uncompressed when stored is set; otherwise it is
        // deflated at the default level. The final 1 asks minizip for zip64 headers.
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        entry.stored ? 0 : Z_DEFLATED, entry.stored ? 0 : Z_DEFAULT_COMPRESSION, 1),
                  ZIP_OK);
        // minizip takes the entry's length as an unsigned count, hence the cast.
        EXPECT_EQ(zipWriteInFileInZip(zip, entry.bytes.constData(), static_cast<unsigned>(entry.bytes.size())), ZIP_OK);
        EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The archive lives on only as the returned bytes; removing the file keeps the scratch folder
    // from filling across runs.
    QFile::remove(path);
    return bytes;
}

QByteArray fixtureBytes(const QString &fixture)
{
    QFile file(zk::test::fixturePath(QStringLiteral("sketch/") + fixture));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fixture.toStdString();
    return file.readAll();
}

QByteArray fixtureEntry(const QString &fixture, const QString &entry)
{
    host::loader::ZipReader zip(fixtureBytes(fixture), 1000);
    // 2^30 bytes, far above any fixture entry, serves as both read budgets, so size limits never
    // decide these reads.
    qint64 budget = qint64(1) << 30;
    auto result = zip.read(entry, budget, budget);
    EXPECT_EQ(result.status, host::loader::ZipReader::ReadStatus::Ok) << entry.toStdString();
    return result.bytes;
}

QJsonObject fixtureJson(const QString &fixture, const QString &entry)
{
    // Text that does not parse, or a root that is a list, yields an empty object, which callers
    // see as missing keys.
    return QJsonDocument::fromJson(fixtureEntry(fixture, entry)).object();
}

std::vector<ZipEntry> documentEntries(const QJsonArray &layers, int version)
{
    // The page's id appears both in the document's _ref path and in the page entry's name, so both
    // are built from this one string.
    const QString pageID = QStringLiteral("0D4C8B61-7F63-4C65-9E0B-5A2A6A0B1C11");
    const QJsonObject document{{QStringLiteral("_class"), QStringLiteral("document")},
                               {QStringLiteral("do_objectID"), QStringLiteral("6E0A7D4B-2B7A-4C52-8B5C-0E4C5A1D2F33")},
                               {QStringLiteral("pages"),
                                QJsonArray{QJsonObject{{QStringLiteral("_class"), QStringLiteral("MSJSONFileReference")},
                                                       {QStringLiteral("_ref_class"), QStringLiteral("MSImmutablePage")},
                                                       {QStringLiteral("_ref"), QStringLiteral("pages/") + pageID}}}}};
    const QJsonObject page{{QStringLiteral("_class"), QStringLiteral("page")},
                           {QStringLiteral("do_objectID"), pageID},
                           {QStringLiteral("name"), QStringLiteral("Page 1")},
                           {QStringLiteral("layers"), layers}};
    // The page entry comes last in the returned list; tests take back() as the page's entry name.
    const QJsonObject meta{{QStringLiteral("version"), version}, {QStringLiteral("compatibilityVersion"), 99}};
    return {{QStringLiteral("document.json"), QJsonDocument(document).toJson()},
            {QStringLiteral("meta.json"), QJsonDocument(meta).toJson()},
            {QStringLiteral("pages/") + pageID + QStringLiteral(".json"), QJsonDocument(page).toJson()}};
}

} // namespace loadertest
