/*
 * Writes packages with ZKZipArchive and reads them back through minizip to check what a reader of
 * the archive sees: entry order, names, bytes, deflate as the method, no extra or comment fields,
 * and the stored compressed bytes, checksum and flags. Entries go in whole (addEntry), in pieces
 * (beginEntry, writeEntry, endEntry) or deflated beforehand (zkDeflateEntry, then
 * addDeflatedEntry); all three must store identical entries. Failing opens, a rejected entry name,
 * a file-size limit reached mid-write and an entry left open at close must each leave the
 * directory with at most the file that was there before, unchanged.
 */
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
// One entry as read back; method stays -1 if the entry is never read.
struct Entry {
    QString name;
    QByteArray bytes;
    int method = -1;
    uLong extraSize = 0;
    uLong commentSize = 0;
    // As the archive stores it: the compressed bytes and what the central directory says.
    QByteArray compressed;
    uLong crc = 0;
    uLong flag = 0;
};

// Walks the central directory from the first entry until minizip stops returning UNZ_OK, reading
// each entry twice: once inflated into bytes, once raw into compressed. Returns an empty list if
// the file cannot be opened as a zip. Names longer than the 511 characters the buffer holds come
// back cut short.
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
                info.size_file_comment, {}, info.crc, info.flag};
        // Sized from the central directory, so bytes and compressed hold exactly what it claims.
        e.bytes.resize(static_cast<qsizetype>(info.uncompressed_size));
        unzOpenCurrentFile(zip);
        unzReadCurrentFile(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
        unzCloseCurrentFile(zip);
        e.compressed.resize(static_cast<qsizetype>(info.compressed_size));
        int method = 0;
        int level = 0;
        // The last argument asks for the raw stream, so no inflating happens and compressed holds
        // the deflated bytes as stored; method and level are filled in but not used.
        unzOpenCurrentFile2(zip, &method, &level, 1);
        unzReadCurrentFile(zip, e.compressed.data(), static_cast<unsigned>(e.compressed.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(e);
    }
    unzClose(zip);
    return entries;
}

// The fixed seed 42 makes every call give the same bytes, so a fresh call serves as the expected
// content; random bytes also barely shrink when deflated.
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
    // An empty entry, which must still be stored deflated with no extras.
    ASSERT_TRUE(zip.addEntry(QStringLiteral("Images/B.png"), QByteArray()));
    ASSERT_TRUE(zip.close()) << zip.errorString().toStdString();

    const auto entries = readZip(path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QStringLiteral("Data.json"));
    EXPECT_EQ(entries[1].name, QStringLiteral("Images/A.png"));
    EXPECT_EQ(entries[1].bytes, noise(5000));
    EXPECT_EQ(entries[2].bytes, QByteArray());
    for (const Entry &e : entries) {
        // Method 8 is deflate in the zip format.
        EXPECT_EQ(e.method, 8);
        EXPECT_EQ(e.extraSize, 0u);
        EXPECT_EQ(e.commentSize, 0u);
    }
    // QDir::Hidden also counts dot files, so a hidden temporary file would raise the count above
    // one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left behind
}

TEST(ZipArchive, FailuresLeaveNothingHalfWrittenAndKeepTheOldFile)
{
    QTemporaryDir dir;
    ZKZipArchive zip;
    // Fails because the parent directory does not exist; opening a directory itself fails as well,
    // and addEntry on an archive that never opened must fail too.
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
    // A name that climbs out of the package is refused, and the refusal closes the archive.
    EXPECT_FALSE(zip.addEntry(QStringLiteral("../escape.png"), QByteArray("x")));
    EXPECT_FALSE(zip.isOpen());

    // A disk that fills up while the package is written.
    ASSERT_TRUE(zip.open(path));
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of ending the
    // test process; the 4096-byte soft limit cannot hold 200000 random bytes. Both settings are
    // restored before any expectation runs.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool added = zip.addEntry(QStringLiteral("Images/big.png"), noise(200000));
    // close is tried only if addEntry succeeded; failure at either step counts.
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

// Entries written in pieces, or deflated beforehand on another thread, are stored exactly as an
// entry written whole: same compressed bytes, checksum, size and flags.
TEST(ZipArchive, PiecesAndEntriesDeflatedBeforehandAreStoredAsWholeEntries)
{
    // Some 20000 lines of repetitive text that deflate well, next to random bytes, an empty entry
    // and a single byte; the empty one makes the piecewise loop write nothing between beginEntry
    // and endEntry.
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "    \"key" + QByteArray::number(i % 97) + "\": " + QByteArray::number(i * 0.37) + ",\n";
    const std::vector<QByteArray> contents{text, noise(70000), QByteArray(), QByteArray("x")};

    QTemporaryDir dir;
    // how picks the way of writing: 0 whole, 1 in pieces of 1000 bytes with a shorter last piece,
    // anything else deflated beforehand.
    const auto write = [&](const QString &file, int how) {
        ZKZipArchive zip;
        EXPECT_TRUE(zip.open(dir.path() + file));
        for (size_t i = 0; i < contents.size(); ++i) {
            const QString name = QStringLiteral("Images/%1.png").arg(i);
            if (how == 0) {
                EXPECT_TRUE(zip.addEntry(name, contents[i]));
            } else if (how == 1) {
                EXPECT_TRUE(zip.beginEntry(name));
                for (qsizetype at = 0; at < contents[i].size(); at += 1000)
                    EXPECT_TRUE(zip.writeEntry(QByteArrayView(contents[i]).sliced(at, std::min<qsizetype>(1000, contents[i].size() - at))));
                EXPECT_TRUE(zip.endEntry());
            } else {
                EXPECT_TRUE(zip.addDeflatedEntry(name, zk::zkDeflateEntry(contents[i])));
            }
        }
        EXPECT_TRUE(zip.close()) << zip.errorString().toStdString();
        return readZip(dir.path() + file);
    };
    const auto whole = write(QStringLiteral("/whole"), 0);
    ASSERT_EQ(whole.size(), contents.size());
    // Both other ways are held to the whole-entry archive byte for byte in the compressed stream.
    for (const auto &other : {write(QStringLiteral("/pieces"), 1), write(QStringLiteral("/deflated"), 2)}) {
        ASSERT_EQ(other.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(other[i].name, whole[i].name);
            EXPECT_EQ(other[i].compressed, whole[i].compressed) << i;
            EXPECT_EQ(other[i].crc, whole[i].crc);
            EXPECT_EQ(other[i].bytes, contents[i]);
            EXPECT_EQ(other[i].flag, whole[i].flag);
        }
    }

    // An entry left open is not a finished package.
    ZKZipArchive open;
    ASSERT_TRUE(open.open(dir.path() + QStringLiteral("/open")));
    ASSERT_TRUE(open.beginEntry(QStringLiteral("Data.json")));
    // Closing with an entry still begun fails and leaves no file at the path.
    EXPECT_FALSE(open.close());
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/open")));
}
