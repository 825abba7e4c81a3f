#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <minizip/unzip.h>
#include <sys/resource.h>

#include "export/ZKDocument/ZKZipArchive.h"

using zk::ZKZipArchive;

namespace {
struct Entry {
    QString name;
    QByteArray bytes;
    int method = -1;
    uLong extraSize = 0;
    uLong commentSize = 0;
};

std::vector<Entry> readZip(const QString &path)
{
    std::vector<Entry> entries;
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[512] = {};
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry e{QString::fromUtf8(name), {}, static_cast<int>(info.compression_method), info.size_file_extra,
                info.size_file_comment};
        e.bytes.resize(static_cast<qsizetype>(info.uncompressed_size));
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(e);
    }
    unzClose(zip);
    return entries;
}

QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}
} // namespace

TEST(ZipArchive, WritesEntriesInOrderDeflatedWithoutExtras)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/package");
    ZKZipArchive zip;
    ASSERT_TRUE(zip.open(path)) << zip.errorString().toStdString();
    ASSERT_TRUE(zip.addEntry(QStringLiteral("Data.json"), QByteArray("{\n    \"meta\": {}\n}\n")));
    ASSERT_TRUE(zip.addEntry(QStringLiteral("Images/A.png"), noise(5000)));
    ASSERT_TRUE(zip.addEntry(QStringLiteral("Images/B.png"), QByteArray()));
    ASSERT_TRUE(zip.close()) << zip.errorString().toStdString();

    const auto entries = readZip(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("Data.json"));
    EXPECT_EQ(entries[1].name, QStringLiteral("Images/A.png"));
    EXPECT_EQ(entries[1].bytes, noise(5000));
    EXPECT_EQ(entries[2].bytes, QByteArray());
    for (const Entry &e : entries) {
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.extraSize, 0u);
        EXPECT_EQ(e.commentSize, 0u);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left behind
}

TEST(ZipArchive, FailuresLeaveNothingHalfWrittenAndKeepTheOldFile)
{
    QTemporaryDir dir;
    ZKZipArchive zip;
    EXPECT_FALSE(zip.open(dir.path() + QStringLiteral("/missing/package")));
    EXPECT_FALSE(zip.errorString().isEmpty());
    EXPECT_FALSE(zip.open(dir.path()));
    EXPECT_FALSE(zip.addEntry(QStringLiteral("Data.json"), QByteArray("x")));

    const QString path = dir.path() + QStringLiteral("/package");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old package");
    }
    ASSERT_TRUE(zip.open(path));
    EXPECT_FALSE(zip.addEntry(QStringLiteral("../escape.png"), QByteArray("x")));
    EXPECT_FALSE(zip.isOpen());

    // A disk that fills up while the package is written.
    ASSERT_TRUE(zip.open(path));
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool added = zip.addEntry(QStringLiteral("Images/big.png"), noise(200000));
    const bool closed = added && zip.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(closed);
    EXPECT_FALSE(zip.errorString().isEmpty());

    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old package"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
