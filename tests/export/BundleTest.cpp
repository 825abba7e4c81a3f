// The package's contents written as a folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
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

} // namespace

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

// The bundle is read back from the run's package: without a whole one there is nothing to write.
TEST_F(Bundle, WithoutAPackageNothingIsWritten)
{
    struct Case {
        const char *what;
        std::function<std::shared_ptr<ZKDocument>()> arrange; // the run asked for a bundle
    };
    const Case cases[] = {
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
