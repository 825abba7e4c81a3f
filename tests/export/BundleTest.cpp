// The run's package (the names of its pictures while it is written) and its contents written as a
// folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/resource.h>

#include "AbortFlagGuard.h"
#include "ExportRunEnd.h"
#include "LayerTestSupport.h"
#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKExportManager/ZKExportManager.h"
#include "export/ZKLayer/ZKLayerCreator/ZKLayerCreator.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/Log.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/TestSupport.h"

using namespace zk;
using zk::test::s;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Checks a complete bundle at the path: the package's description and every one of its pictures,
// byte for byte, and nothing else.
void expectBundleOfPackage(const QString &path, const QString &package)
{
    SCOPED_TRACE(path.toStdString());
    const test::PackageReport report = test::checkPackage(package);
    ASSERT_TRUE(report.ok()) << report.summary().toStdString();
    ASSERT_FALSE(report.images.isEmpty());
    EXPECT_EQ(entries(path), (QStringList{s("Data.json"), s("Images")}));
    const QJsonDocument written = QJsonDocument::fromJson(readAll(path + s("/Data.json")));
    EXPECT_TRUE(written.isObject());
    EXPECT_EQ(written.object(), report.data);
    QStringList expectedImages;
    for (auto image = report.images.cbegin(); image != report.images.cend(); ++image) {
        expectedImages.append(image.key() + s(".png"));
        EXPECT_EQ(readAll(path + s("/Images/") + image.key() + s(".png")), image.value()) << image.key().toStdString();
    }
    expectedImages.sort();
    EXPECT_EQ(entries(path + s("/Images")), expectedImages);
}

// A run of a small document, handled, drawn into an images buffer of its own and described, as the
// end stage leaves it; the shared manager and the logger get their settings back afterwards.
class Bundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZKExportManager::sharedInstance().setImagesPath(buffer.path());
        host::Dictionary context{{host::key(s("document")), host::makeObject(s("MSDocument"))}};
        host::Dictionary data{{host::key(s("context")), context}, {host::key(s("title")), s("Cards")}};
        host::Dictionary manifest{{host::key(s("name")), s("Zakrel")}, {host::key(s("version")), s("1.2.3")}};
        run = ZKDocument::initWithWorkDirectory(work.path(), data, manifest);
        ASSERT_TRUE(run);

        test::StyleParts parts;
        parts.fills = {test::styleFill(true, 0, host::makeColor(1, 0, 0))};
        parts.shadows = {test::styleShadow(true, 4, host::makeColor(0, 0, 0, 0.5))};
        parts.blur = test::styleBlur(true, 2); // drawn by the host, not from its description
        host::ObjectPtr card = test::makeShapeGroup(s("Card"), {10, 10, 40, 20});
        card->setValue(s("style"), test::hostStyle(parts));
        host::ObjectPtr twin = test::makeShapeGroup(s("Twin"), {60, 10, 40, 20});
        twin->setValue(s("style"), test::hostStyle(parts)); // the same look: one picture for both
        host::ObjectPtr page = test::makePage(s("Page"), {card, twin});
        clone = page->copy();
        ZKLayerCreator::sharedInstance().createLayerWithFullHierarchical(page, clone, nullptr, scratch, run.get());
        for (const std::shared_ptr<ZKLayer> &layer : run->documentData()->layers()) {
            layer->handling();
            layer->link(run.get());
            ASSERT_TRUE(run->exportLayerImages(*layer));
        }
        run->_endParsing();
        // Both previews and the one picture the two shapes share.
        ASSERT_EQ(entries(buffer.path()).size(), 3);
        ASSERT_TRUE(run->saveDocumetAsZIP(work.path(), s("package")));
    }

    void TearDown() override
    {
        ZKExportManager::sharedInstance().setImagesPath(previousImagesPath);
        TObjLog::shared().setLogFilePath(previousLogPath);
    }

    QString bundle() const { return target.filePath(s("Cards")); }

    void expectComplete(const QString &path) { expectBundleOfPackage(path, package()); }
    QString package() const { return work.filePath(s("package")); }

    QString previousImagesPath = ZKExportManager::sharedInstance().imagesPath();
    QString previousLogPath = TObjLog::shared().logFilePath();
    QTemporaryDir buffer;
    QTemporaryDir work;
    QTemporaryDir target;
    host::ObjectPtr scratch = host::makeObject(s("MSDocument"));
    host::ObjectPtr clone;
    std::shared_ptr<ZKDocument> run;
};

// The file-size limit of the process, lowered for a moment: the disk is full.
class DiskFull {
public:
    explicit DiskFull(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~DiskFull()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    DiskFull(const DiskFull &) = delete;
    DiskFull &operator=(const DiskFull &) = delete;

private:
    rlimit m_saved{};
    void (*m_previousHandler)(int) = nullptr;
};

// Asks the run for the image names it has written when the writer says it is done, just before it
// closes the archive.
class ImageNamesWhenDone final : public platform::LogSink {
public:
    explicit ImageNamesWhenDone(const ZKDocument &run) : m_run(run) {}
    void write(const QString &line) override
    {
        if (!line.contains(QStringLiteral("End create archive")))
            return;
        std::lock_guard lock(m_mutex);
        m_seen = true;
        m_names = m_run.arrayOfAllImageNames();
    }
    bool seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::optional<QStringList> names() const
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }

private:
    const ZKDocument &m_run;
    mutable std::mutex m_mutex;
    bool m_seen = false;
    std::optional<QStringList> m_names;
};

} // namespace

TEST_F(Bundle, TheRunHoldsItsMetaAndListsTheImageNamesOnlyWhileThePackageIsWritten)
{
    // A run just made holds the "meta" of its "Data.json", and no list of names yet.
    const std::shared_ptr<ZKDocument> fresh = ZKDocument::initWithWorkDirectory(
        work.path(), host::Dictionary{{host::key(s("context")), host::Dictionary{}}, {host::key(s("title")), s("Fresh")}},
        host::Dictionary{{host::key(s("name")), s("Zakrel")}, {host::key(s("version")), s("2.0")}});
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->data().keys(), QStringList{s("meta")});
    EXPECT_EQ(fresh->data().value(s("meta")).toObject().value(s("ExtensionVersion")).toString(), s("2.0"));
    EXPECT_FALSE(fresh->arrayOfAllImageNames());

    // The fixture's run has written its package: its "meta" is the package's, and the list is gone.
    const test::PackageReport written = test::checkPackage(package());
    ASSERT_TRUE(written.ok()) << written.summary().toStdString();
    EXPECT_EQ(run->data().value(s("meta")), written.data.value(s("meta")));
    EXPECT_FALSE(run->arrayOfAllImageNames());

    // While the package is written, the list holds each of its pictures once, in entry order.
    auto whenDone = std::make_shared<ImageNamesWhenDone>(*run);
    {
        platform::ScopedLogSink sink(whenDone);
        ASSERT_TRUE(run->saveDocumetAsZIP(work.path(), s("again")));
    }
    const test::PackageReport again = test::checkPackage(work.filePath(s("again")));
    ASSERT_TRUE(again.ok()) << again.summary().toStdString();
    QStringList imageEntries;
    for (const QString &entry : again.entryNames.mid(1))
        imageEntries.append(entry.mid(QStringLiteral("Images/").size()).chopped(QStringLiteral(".png").size()));
    ASSERT_EQ(imageEntries.size(), 3);
    ASSERT_TRUE(whenDone->seen());
    EXPECT_EQ(whenDone->names(), std::optional<QStringList>(imageEntries));
    EXPECT_FALSE(run->arrayOfAllImageNames());

    // A write that fails half-way (the shapes' picture gone from the buffer) leaves none behind.
    const QStringList pictures = entries(buffer.path()).filter(QRegularExpression(s("^(?!.*_preview).*\\.png$")));
    ASSERT_EQ(pictures.size(), 1);
    ASSERT_TRUE(QFile::remove(buffer.filePath(pictures.front())));
    EXPECT_FALSE(run->saveDocumetAsZIP(work.path(), s("broken")));
    EXPECT_FALSE(run->arrayOfAllImageNames());
}

TEST_F(Bundle, WritesTheDescriptionAndEveryPictureAndReplacesItsOwnBundle)
{
    platform::ScopedLogCapture capture;
    QString error;
    ASSERT_TRUE(run->saveDocumetAsBundle(target.path(), s("Cards"), &error)) << error.toStdString();
    expectComplete(bundle());
    EXPECT_EQ(entries(target.path()), QStringList{s("Cards")}); // nothing left beside it
    EXPECT_EQ(capture.count(s("[SAVE DOCUMENT AS PATH: ] %1 with name: Cards").arg(target.path())), 1);
    EXPECT_EQ(capture.count(s("-> path: %1").arg(bundle())), 1);
    EXPECT_EQ(capture.count(s("-> data JSON path: %1/Data.json").arg(bundle())), 1);

    // Saving again replaces the earlier bundle, pictures it no longer names included.
    QFile stale(bundle() + s("/Images/stale.png"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    ASSERT_TRUE(run->saveDocumetAsBundle(target.path(), s("Cards"), &error)) << error.toStdString();
    expectComplete(bundle());
    EXPECT_EQ(entries(target.path()), QStringList{s("Cards")});

    // The bundle is a folder like any other the user makes there, not a private one.
    ASSERT_TRUE(QDir(target.path()).mkdir(s("plain")));
    EXPECT_EQ(QFileInfo(bundle()).permissions(), QFileInfo(target.filePath(s("plain"))).permissions());
}

TEST_F(Bundle, WhatIsNotItsOwnIsNeverTouched)
{
    struct Case {
        const char *what;
        std::function<void(const QString &path)> arrange; // what the user has at the path already
        const char *name;
    };
    const auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const Case cases[] = {
        {"a file", [&](const QString &path) { writeFile(path, "mine"); }, "Cards"},
        {"a folder of the user's",
         [&](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path + s("/Images")));
             writeFile(path + s("/Data.json"), "{}");
             writeFile(path + s("/notes.txt"), "mine");
         },
         "Cards"},
        {"a link to a folder",
         [&](const QString &path) {
             ASSERT_TRUE(QDir().mkpath(path + s("-real")));
             ASSERT_TRUE(QFile::link(path + s("-real"), path));
         },
         "Cards"},
        {"a name that leaves the folder", [](const QString &) {}, "../Cards"},
        {"no name", [](const QString &) {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString path = folder.filePath(s("Cards"));
        c.arrange(path);
        const QStringList before = entries(folder.path());
        const QStringList inside = entries(path);
        QString error;
        EXPECT_FALSE(run->saveDocumetAsBundle(folder.path(), s(c.name), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(entries(folder.path()), before);
        EXPECT_EQ(entries(path), inside);
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder.path()).path() + s("/Cards/Data.json")));
    }
}

TEST_F(Bundle, AFailedWriteLeavesNoHalfBundleAndKeepsTheEarlierOne)
{
    ASSERT_TRUE(run->saveDocumetAsBundle(target.path(), s("Cards")));
    const QByteArray earlier = readAll(bundle() + s("/Data.json"));
    platform::ScopedLogCapture capture;
    QString error;
    {
        DiskFull full(512);
        EXPECT_FALSE(run->saveDocumetAsBundle(target.path(), s("Cards"), &error));
        EXPECT_FALSE(run->saveDocumetAsBundle(target.path(), s("Fresh"), &error));
    }
    EXPECT_TRUE(error.contains(s("could not be written"))) << error.toStdString();
    EXPECT_EQ(capture.count(s("Save error:: ")), 2);
    EXPECT_EQ(entries(target.path()), QStringList{s("Cards")});
    EXPECT_EQ(readAll(bundle() + s("/Data.json")), earlier);
    expectComplete(bundle());

    // A folder that cannot be written to at all.
    EXPECT_FALSE(run->saveDocumetAsBundle(target.path() + s("/missing"), s("Cards"), &error));
    EXPECT_FALSE(QFileInfo::exists(target.path() + s("/missing")));
}

namespace {

// The first picture entry of a package, by name.
QString firstImageEntry(const QString &package)
{
    const QStringList names = test::checkPackage(package).entryNames;
    return names.size() > 1 ? names.at(1) : QString();
}

// Changes an entry of the package file in place. The checksum recorded for it (in its local header
// and in the directory) so that its bytes, which still inflate, no longer match it; the size of its
// bytes recorded there, one more than they are; or one byte in the middle of its compressed data.
enum Damage { Checksum = 1, Size = 2, Bytes = 4 };
bool damageEntry(const QString &package, const QString &entry, int damage)
{
    QFile file(package);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const auto word = [&](qsizetype offset, int size) {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(bytes[offset + i]);
        return value;
    };
    const auto setWord = [&](qsizetype offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const QByteArray name = entry.toLatin1();
    int headers = 0;
    for (qsizetype at = bytes.indexOf(name); at >= 0; at = bytes.indexOf(name, at + 1)) {
        // A local header lies 30 bytes before its name (checksum at 14, compressed and whole sizes
        // at 18 and 22, the lengths of the name and the extra field at 26 and 28); a directory
        // entry 46 bytes before it (checksum at 16, whole size at 24).
        qsizetype checksum = -1;
        qsizetype size = -1;
        if (at >= 30 && bytes.mid(at - 30, 4) == QByteArray("PK\x03\x04", 4)) {
            checksum = at - 30 + 14;
            size = at - 30 + 22;
            if (damage & Bytes) {
                const qsizetype data = at + word(at - 30 + 26, 2) + word(at - 30 + 28, 2);
                bytes[data + word(at - 30 + 18, 4) / 2] = static_cast<char>(bytes[data + word(at - 30 + 18, 4) / 2] ^ 0x5a);
            }
        } else if (at >= 46 && bytes.mid(at - 46, 4) == QByteArray("PK\x01\x02", 4)) {
            checksum = at - 46 + 16;
            size = at - 46 + 24;
        } else {
            continue;
        }
        ++headers;
        if (damage & Checksum)
            setWord(checksum, ~word(checksum, 4));
        if (damage & Size)
            setWord(size, word(size, 4) + 1);
    }
    return headers == 2 && file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

// The bundle is read back from the run's package: without a whole one there is nothing to write.
TEST_F(Bundle, WithoutAPackageNothingIsWritten)
{
    struct Case {
        const char *what;
        std::function<std::shared_ptr<ZKDocument>()> arrange; // the run asked for a bundle
        const char *reason = ""; // part of the reason given
    };
    // The run's package written afresh, with its first picture damaged.
    const auto damaged = [&](int damage) {
        return [this, damage] {
            EXPECT_TRUE(run->saveDocumetAsZIP(work.path(), s("package")));
            EXPECT_TRUE(damageEntry(package(), firstImageEntry(package()), damage));
            return run;
        };
    };
    const Case cases[] = {
        // Its "Data.json" is unpacked by then: what was written goes again.
        {"a picture whose bytes do not match their checksum", damaged(Checksum), "is damaged"},
        {"a picture whose bytes were changed", damaged(Bytes), "is damaged"},
        // Its bytes end before the size recorded for them: the checksum is still checked.
        {"a picture whose bytes match neither their size nor their checksum", damaged(Size | Checksum), "is damaged"},
        {"a run that made none",
         [&] {
             host::Dictionary data{{host::key(s("context")), host::Dictionary{}}, {host::key(s("title")), s("Cards")}};
             return ZKDocument::initWithWorkDirectory(work.path(), data, host::Dictionary{{host::key(s("name")), s("Zakrel")}});
         }},
        {"a package cut short",
         [&] {
             EXPECT_TRUE(QFile::resize(package(), QFileInfo(package()).size() / 2));
             return run;
         }},
        {"a package that is gone",
         [&] {
             EXPECT_TRUE(QFile::remove(package()));
             return run;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<ZKDocument> asked = c.arrange();
        ASSERT_TRUE(asked);
        platform::ScopedLogCapture capture;
        QString error;
        EXPECT_FALSE(asked->saveDocumetAsBundle(target.path(), s("Cards"), &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        EXPECT_EQ(capture.count(s("Save error:: ")), 1);
        EXPECT_TRUE(entries(target.path()).isEmpty());
    }
}

namespace {

// Exports a real document through the controller as the plug-in script does; every finished run
// is asked for a bundle right inside the controller's finish call too.
class BundleOfAnExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZKParsingController::sharedInstance().setFinishObserver([this](ZKDocument &run, ZKRunOutcome outcome, const QString &) {
            for (const auto &document : ZKParsingController::sharedInstance().documents()) {
                if (document.get() == &run)
                    runs.push_back(document);
            }
            outcomes.push_back(outcome);
            savedInside.push_back(run.saveDocumetAsBundle(target.path(), s("Inside")));
        });
    }

    void TearDown() override
    {
        test::endExportRun();
        TObjLog::shared().setLogFilePath(previousLogPath);
    }

    void begin(const char *fixture)
    {
        const host::DocumentLoadResult loaded =
            host::loadDocument(test::fixturePath(QStringLiteral("sketch/%1.sketch").arg(QLatin1String(fixture))));
        ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
        windows.push_back(std::make_unique<host::DocumentWindow>(loaded.document, QLatin1String(fixture)));
        windows.back()->show();
        host::Dictionary context{{host::key(s("document")), loaded.document}};
        host::Dictionary data{{host::key(s("context")), context}, {host::key(s("title")), QString::fromLatin1(fixture)}};
        ASSERT_TRUE(ZKParsingController::sharedInstance().beginParsingWith(data, host::Dictionary{{host::key(s("name")), s("Zakrel")}}));
    }

    bool waitForRuns(size_t count) { return test::waitUntil([&] { return runs.size() >= count; }, 60000); }

    test::AbortFlagGuard abortFlag;
    QString previousLogPath = TObjLog::shared().logFilePath();
    QTemporaryDir target;
    std::vector<std::unique_ptr<host::DocumentWindow>> windows;
    std::vector<std::shared_ptr<ZKDocument>> runs;
    std::vector<ZKRunOutcome> outcomes;
    std::vector<bool> savedInside;
};

} // namespace

TEST_F(BundleOfAnExport, HoldsThePackageLongAfterTheRunEndedAndNothingWithoutIt)
{
    begin("ref59-images");
    ASSERT_TRUE(waitForRuns(1));
    ASSERT_EQ(outcomes[0], ZKRunOutcome::HandedOver);
    const std::shared_ptr<ZKDocument> run = runs[0];
    // The run has let go of its records; the package holds what the bundle needs.
    EXPECT_TRUE(run->documentData()->layers().empty());
    EXPECT_TRUE(savedInside[0]);
    QString error;
    ASSERT_TRUE(run->saveDocumetAsBundle(target.path(), s("After"), &error)) << error.toStdString();
    expectBundleOfPackage(target.filePath(s("Inside")), run->zipFilePath());
    expectBundleOfPackage(target.filePath(s("After")), run->zipFilePath());
    const QByteArray inside = readAll(target.filePath(s("Inside/Data.json")));

    // The save window takes the package with it when it closes: nothing is left to read back.
    const QString package = run->zipFilePath();
    HBController::sharedInstance().mainWC()->closeSelf();
    ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(package); }));
    EXPECT_FALSE(run->saveDocumetAsBundle(target.path(), s("Gone"), &error));
    EXPECT_TRUE(error.contains(package)) << error.toStdString();

    // A cancelled run makes no package, and no bundle either, inside its finish call or later.
    test::waitUntil([] { return HBController::sharedInstance().mainWC() == nullptr; });
    begin("ref59-symbol-overrides");
    ZKParsingController::sharedInstance().runningDocument()->processingWindowController()->cancelAction();
    ASSERT_TRUE(waitForRuns(2));
    ASSERT_EQ(outcomes[1], ZKRunOutcome::Cancelled);
    EXPECT_FALSE(savedInside[1]);
    EXPECT_FALSE(runs[1]->saveDocumetAsBundle(target.path(), s("Cancelled"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entries(target.path()), (QStringList{s("After"), s("Inside")}));
    EXPECT_EQ(readAll(target.filePath(s("Inside/Data.json"))), inside); // the earlier bundle is left alone
}
