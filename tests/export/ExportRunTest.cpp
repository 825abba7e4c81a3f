// Whole export runs inside this process: the controller, the stages on their worker, the package
// and the hand-over to the save window.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <minizip/unzip.h>
#include <sys/resource.h>

#include "export/ZKDocumentData/ZKDocumentData.h"
#include "export/ZKInfoObjects/ZKInfoStyle/ZKInfoStyle.h"
#include "export/ZKInfoObjects/ZKInfoTextStyle/ZKInfoTextStyle.h"
#include "AbortFlagGuard.h"
#include "ExportRunEnd.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKLayer/ZKPageLayer/ZKPageLayer.h"
#include "export/ZKParsingController/ZKParsingController.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/Log.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/SketchDocument.h"
#include "tests/support/TestSupport.h"

using namespace zk;

namespace {

// Returns the bytes of one named entry in a zip, or an empty array if the archive won't open or
// the entry is missing or won't open. The flag 1 in unzLocateFile makes the name match
// case-sensitive.
QByteArray entryOf(const QString &zipPath, const char *name)
{
    QByteArray bytes;
    unzFile zip = unzOpen(QFile::encodeName(zipPath).constData());
    // The checks short-circuit from left to right, so the entry is read and closed only when the
    // archive opened, the name was found and the entry opened.
    if (zip && unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        // Reads in 64 KiB chunks until unzReadCurrentFile returns 0 at the end or a negative
        // error. A 150000-byte entry comes in as 65536, 65536 and 18928 bytes. On an error, the
        // bytes read so far are still returned.
        for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        unzCloseCurrentFile(zip);
    }
    // Closes the archive whenever it opened, including when the entry lookup or open failed.
    if (zip)
        unzClose(zip);
    return bytes;
}

// The description as a whole tree, made from the run's records the way the package format
// describes it.
QJsonObject wholeDescription(ZKDocument &run, const QJsonObject &written)
{
    // Pages come in the order the run's records hold them, each turned into its own dictionary.
    QJsonArray pages;
    for (const auto &page : run.documentData()->pages())
        pages.append(page->dictionary());
    QJsonArray styles;
    // A missing style, text style or name becomes JSON null rather than being left out, so every
    // entry always has all four keys.
    for (const auto &entry : run.documentData()->sharedTextStyles()) {
        styles.append(QJsonObject{{QStringLiteral("style"), entry.style ? QJsonValue(entry.style->dictionary()) : QJsonValue()},
                                  {QStringLiteral("textStyle"), entry.textStyle ? QJsonValue(entry.textStyle->dictionary()) : QJsonValue()},
                                  {QStringLiteral("name"), entry.name ? QJsonValue(*entry.name) : QJsonValue()},
                                  {QStringLiteral("instances"), entry.instancesValue()}});
    }
    // "meta" is copied from what the package wrote, not rebuilt from the run, so only the pages
    // and shared styles are compared against the run's own records.
    QJsonObject whole{{QStringLiteral("meta"), written.value(QStringLiteral("meta"))},
                      {QStringLiteral("document"),
                       QJsonObject{{QStringLiteral("pages"), pages},
                                   {QStringLiteral("sharedStyles"), QJsonObject{{QStringLiteral("textStyles"), styles}}}}}};
    // "errors" is added only when the written description has it, so a run without parse errors
    // gives a tree with no such key.
    if (written.contains(QStringLiteral("errors")))
        whole.insert(QStringLiteral("errors"), written.value(QStringLiteral("errors")));
    return whole;
}

// What the finish observer records about one run at the moment the run ends. The package may be
// deleted later, when the save window closes, so it is read here. Every field after message stays
// empty unless the run was handed over and its zip existed.
struct Finished {
    // Stays null if the ended run is not among the controller's documents.
    std::shared_ptr<ZKDocument> run;
    ZKRunOutcome outcome = ZKRunOutcome::Failed;
    QString message;
    QString packageAtHandOver;
    test::PackageReport report;
    QByteArray dataJson;
    QByteArray wholeTreeJson;
};

class ExportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The observer is process-wide and captures this fixture. TearDown clears it through
        // endExportRun before the fixture goes away.
        ZKParsingController::sharedInstance().setFinishObserver([this](ZKDocument &run, ZKRunOutcome outcome, const QString &message) {
            Finished f;
            f.outcome = outcome;
            f.message = message;
            // The run is matched by address to get a shared_ptr, so the test can still inspect it
            // after the controller has let go.
            for (const auto &document : ZKParsingController::sharedInstance().documents()) {
                if (document.get() == &run)
                    f.run = document;
            }
            // The package is checked while it is still on disk; later steps such as closing the
            // save window remove it.
            if (outcome == ZKRunOutcome::HandedOver && QFileInfo::exists(run.zipFilePath())) {
                f.packageAtHandOver = run.zipFilePath();
                f.report = test::checkPackage(run.zipFilePath());
                f.dataJson = entryOf(run.zipFilePath(), "Data.json");
                // Rebuilt from the run's in-memory records and the written meta, then written with
                // indentation, so it can be compared byte for byte with the package's Data.json.
                f.wholeTreeJson = QJsonDocument(wholeDescription(run, f.report.data)).toJson(QJsonDocument::Indented);
            }
            // Appended for every outcome, so waitForRuns counts failed and cancelled runs too.
            finished.push_back(f);
        });
    }

    // The order matters. The abort flag is cleared first, then the observer is removed and the
    // save window is closed and awaited, and only then are the document windows it may hang on
    // destroyed.
    void TearDown() override
    {
        // A cancelled run leaves the process-wide abort flag set; later tests build layers.
        setIsAbort(false);
        test::endExportRun();
        windows.clear();
    }

    // Loads a fixture, opens its window and asks for an export as the plug-in script does.
    host::ObjectPtr begin(const char *fixture, bool withManifestVersion = true)
    {
        // For example, "ref59-images" loads sketch/ref59-images.sketch and is also used as the
        // window title and the export title.
        return beginDocument(test::fixturePath(QStringLiteral("sketch/%1.sketch").arg(QString::fromLatin1(fixture))),
                             QString::fromLatin1(fixture), withManifestVersion);
    }

    host::ObjectPtr beginDocument(const QString &path, const QString &fixture, bool withManifestVersion = true)
    {
        // A failed load is reported through EXPECT, not ASSERT, so the export is still requested
        // with whatever document came back.
        const host::DocumentLoadResult loaded = host::loadDocument(path);
        EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
        // Kept in windows for the whole test, so the save window has a document window to attach
        // to and alerts can be found on it.
        windows.push_back(std::make_unique<host::DocumentWindow>(loaded.document, fixture));
        windows.back()->show();
        // The request has the layout {context: {document}, title}, with a manifest that has a name
        // and an optional version.
        host::Dictionary context{{host::key(QStringLiteral("document")), loaded.document}};
        host::Dictionary data{{host::key(QStringLiteral("context")), context},
                              {host::key(QStringLiteral("title")), fixture}};
        host::Dictionary manifest{{host::key(QStringLiteral("name")), QStringLiteral("Zakrel")}};
        // Without the version, the package's meta.ExtensionVersion comes out null, as the
        // two-exports test checks.
        if (withManifestVersion)
            manifest.insert(QStringLiteral("version"), QStringLiteral("1.2.3"));
        // The run ends asynchronously; its end shows up only as an entry in finished.
        ZKParsingController::sharedInstance().beginParsingWith(data, manifest);
        return loaded.document;
    }

    // Polls for up to 60000 ms and is true once at least count runs have ended, counting from the
    // last clear of finished.
    bool waitForRuns(size_t count) { return test::waitUntil([&] { return finished.size() >= count; }, 60000); }

    // A cancelled run leaves the flag set; the tests after it build layers with it.
    test::AbortFlagGuard abortFlag;
    // Ended runs, in the order their observer calls arrived.
    std::vector<Finished> finished;
    std::vector<std::unique_ptr<host::DocumentWindow>> windows;
};

} // namespace

TEST_F(ExportRun, WritesAPackageAndHandsItToTheSaveWindow)
{
    // Captures log lines for the whole test, so each begin and end marker can be counted exactly
    // once.
    platform::ScopedLogCapture capture;
    begin("ref59-images");
    ASSERT_TRUE(waitForRuns(1));
    const Finished &f = finished.front();
    ASSERT_EQ(f.outcome, ZKRunOutcome::HandedOver) << f.message.toStdString();
    EXPECT_TRUE(f.report.ok()) << f.report.summary().toStdString();
    // The package's path has no suffix at all.
    EXPECT_EQ(QFileInfo(f.packageAtHandOver).suffix(), QString()); // the package file has no extension
    for (const QString &image : f.report.expectedImages)
        EXPECT_TRUE(f.report.images.contains(image)) << image.toStdString();
    const QJsonObject meta = f.report.data.value(QStringLiteral("meta")).toObject();
    EXPECT_EQ(meta.value(QStringLiteral("ExtensionVersion")).toString(), QStringLiteral("1.2.3"));
    EXPECT_FALSE(f.report.data.contains(QStringLiteral("errors")));
    // The finished run has let go of its records and of the documents; the host keeps its own.
    ASSERT_TRUE(f.run);
    // After it ends, the run keeps its object but has emptied its layer records and dropped both
    // documents.
    EXPECT_TRUE(f.run->documentData()->layers().empty());
    EXPECT_FALSE(f.run->document());
    EXPECT_FALSE(f.run->tDocument());
    // The controller's fields for the plug-in script stay the script's: an export sets none of them.
    const ZKParsingController &controller = ZKParsingController::sharedInstance();
    EXPECT_TRUE(controller.extensionDirectory().isNull());
    EXPECT_FALSE(controller.demoDocument());
    EXPECT_FALSE(controller.manifest());

    // The save window is a sheet on the document window, and the package belongs to it now.
    HBMainWC *saveWindow = HBController::sharedInstance().mainWC();
    ASSERT_NE(saveWindow, nullptr);
    // The save window's top-level widget is parented to the document window that started the
    // export.
    EXPECT_EQ(saveWindow->window()->parentWidget(), windows.front().get());
    EXPECT_EQ(capture.count(QStringLiteral("[ZKDOCUMENT BEGIN PARSING] ZKDocument: ref59-images")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("[ZKDOCUMENT END PARSING] ZKDocument: ref59-images")), 1);
    // Closing the save window removes the package file, which is why the finish observer read the
    // package earlier.
    saveWindow->closeSelf();
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(f.packageAtHandOver); }));
}

// "Data.json" is written as it is made, never whole; the text is byte for byte what the platform
// writes for the whole tree of the same records.
TEST_F(ExportRun, DataJsonIsTheWholeTreeAsThePlatformWritesIt)
{
    // A document with parse errors too: a bitmap whose data is no picture.
    QTemporaryDir dir;
    // A document built on the spot, with one bitmap whose bytes are not an image and one whose
    // bytes are a valid 8×6 red PNG.
    const QString withErrors = dir.path() + QStringLiteral("/with-errors.sketch");
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The first list gives the layers and the second maps each image path inside the document to
    // its bytes.
    ASSERT_TRUE(test::writeSketchDocument(withErrors,
                                          {test::sketchBitmap(QStringLiteral("Broken"), 0, 0, 40, 30, QStringLiteral("images/broken.png")),
                                           test::sketchBitmap(QStringLiteral("Fine"), 50, 0, 40, 30, QStringLiteral("images/fine.png"))},
                                          {{QStringLiteral("images/broken.png"), QByteArray("\x89PNG not a picture")},
                                           {QStringLiteral("images/fine.png"), png}}));
    // Each document is exported in turn, in this order, with the document built above last.
    const QString documents[] = {test::fixturePath(QStringLiteral("sketch/ref59-symbol-overrides.sketch")),
                                 test::fixturePath(QStringLiteral("sketch/shared-text-styles.sketch")),
                                 test::fixturePath(QStringLiteral("sketch/foreign-symbol.sketch")),
                                 test::fixturePath(QStringLiteral("sketch/ref59-groups.sketch")),
                                 test::fixturePath(QStringLiteral("sketch/text-colored-substrings.sketch")),
                                 withErrors};
    for (const QString &path : documents) {
        SCOPED_TRACE(path.toStdString());
        // Cleared on each pass so that front() is always the current document's run.
        finished.clear();
        beginDocument(path, QFileInfo(path).completeBaseName());
        ASSERT_TRUE(waitForRuns(1));
        ASSERT_EQ(finished.front().outcome, ZKRunOutcome::HandedOver) << finished.front().message.toStdString();
        EXPECT_TRUE(finished.front().report.ok()) << finished.front().report.summary().toStdString();
        EXPECT_FALSE(finished.front().dataJson.isEmpty());
        // Data.json must equal the rebuilt tree byte for byte, including layout and key order.
        EXPECT_EQ(finished.front().dataJson, finished.front().wholeTreeJson);
        // Only the document built here is expected to report parse errors.
        if (path == withErrors) {
            EXPECT_FALSE(finished.front().report.data.value(QStringLiteral("errors")).toArray().isEmpty());
        }
        // The save window is closed and awaited, so each pass starts with none open.
        HBController::sharedInstance().mainWC()->closeSelf();
        test::waitUntil([] { return HBController::sharedInstance().mainWC() == nullptr; });
    }
}

TEST_F(ExportRun, TwoExportsInOneProcessBothCarryEveryPicture)
{
    // No manifest version here, so each package's ExtensionVersion is checked to be null.
    begin("ref59-images", false);
    ASSERT_TRUE(waitForRuns(1));
    // The first save window is closed and awaited before the second export of the same fixture
    // starts.
    HBController::sharedInstance().mainWC()->closeSelf();
    test::waitUntil([] { return HBController::sharedInstance().mainWC() == nullptr; });
    begin("ref59-images", false);
    // Both runs are in finished after this, the first at index 0.
    ASSERT_TRUE(waitForRuns(2));
    for (const Finished &f : finished) {
        ASSERT_EQ(f.outcome, ZKRunOutcome::HandedOver);
        EXPECT_TRUE(f.report.ok()) << f.report.summary().toStdString();
        for (const QString &image : f.report.expectedImages)
            EXPECT_TRUE(f.report.images.contains(image)) << image.toStdString();
        EXPECT_TRUE(f.report.data.value(QStringLiteral("meta")).toObject().value(QStringLiteral("ExtensionVersion")).isNull());
    }
    // Equal bitmaps are named alike across the runs and their picture is in both packages.
    EXPECT_EQ(finished[0].report.images.keys().filter(QStringLiteral("MSBitmapLayer")).size(),
              finished[1].report.images.keys().filter(QStringLiteral("MSBitmapLayer")).size());
}

TEST_F(ExportRun, CancelWritesNothingAndOpensNoSaveWindow)
{
    platform::ScopedLogCapture capture;
    begin("ref59-symbol-overrides");
    // The cancel comes straight after the request, through the running document's processing
    // window. This relies on a run being current as soon as beginParsingWith returns.
    ZKParsingController::sharedInstance().runningDocument()->processingWindowController()->cancelAction();
    ASSERT_TRUE(waitForRuns(1));
    EXPECT_EQ(finished.front().outcome, ZKRunOutcome::Cancelled);
    // A cancelled run leaves no package at its zip path, and no save window is opened.
    EXPECT_FALSE(QFile::exists(finished.front().run->zipFilePath()));
    EXPECT_EQ(HBController::sharedInstance().mainWC(), nullptr);
    // The abort marker is logged exactly once for the one cancel.
    EXPECT_EQ(capture.count(QStringLiteral("!!!! ABORT !!!!")), 1);
}

TEST_F(ExportRun, ASecondExportWhileOneRunsIsRefused)
{
    // The count is taken before the first export, so any run the refused second request made would
    // show up as an extra document.
    const size_t before = ZKParsingController::sharedInstance().documents().size();
    begin("ref59-shapes");
    // This second request comes while the first run is still going.
    begin("ref59-text");
    EXPECT_EQ(ZKParsingController::sharedInstance().documents().size(), before + 1);
    // The refusal notice hangs on the second document's window, the last one pushed.
    auto *notice = windows.back()->findChild<QMessageBox *>();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("already running")));
    ASSERT_TRUE(waitForRuns(1));
    // The refused export made no run (the count above), so no second end can follow.
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(ExportRun, MissingManifestStartsNothing)
{
    const size_t before = ZKParsingController::sharedInstance().documents().size();
    // The first call has data but no manifest; the second has a manifest but no data. Neither may
    // add a document.
    host::Dictionary data{{host::key(QStringLiteral("title")), QStringLiteral("x")}};
    ZKParsingController::sharedInstance().beginParsingWith(data, std::nullopt);
    ZKParsingController::sharedInstance().beginParsingWith(std::nullopt, host::Dictionary{});
    EXPECT_EQ(ZKParsingController::sharedInstance().documents().size(), before);
}

TEST_F(ExportRun, APackageThatCannotBeWrittenIsNotHandedOver)
{
    begin("ref59-images");
    // The disk fills up: the worker's pictures and the package both fail to be written.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Files this process writes are capped at 1024 bytes while the run goes on.
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The wait is kept in a flag so the limit and the signal handler are put back before any
    // ASSERT can leave the test.
    const bool done = waitForRuns(1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(done);
    const Finished &f = finished.front();
    EXPECT_EQ(f.outcome, ZKRunOutcome::Failed);
    EXPECT_TRUE(f.message.contains(QStringLiteral("could not be written"))) << f.message.toStdString();
    EXPECT_FALSE(QFile::exists(f.run->zipFilePath()));
    EXPECT_EQ(HBController::sharedInstance().mainWC(), nullptr);
    // The failure alert is shown on the document window; it is closed here before TearDown
    // destroys that window.
    auto *alert = windows.front()->findChild<QMessageBox *>();
    ASSERT_NE(alert, nullptr);
    alert->close();
}

TEST_F(ExportRun, WithoutTitleOrWindowTheUserStillLearnsWhereThePackageIs)
{
    // No title: the save window still opens, under a neutral name.
    const host::DocumentLoadResult loaded = host::loadDocument(test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch")));
    ASSERT_TRUE(loaded.ok());
    // The window is made but never shown, and the request carries no title.
    windows.push_back(std::make_unique<host::DocumentWindow>(loaded.document, QStringLiteral("untitled")));
    host::Dictionary context{{host::key(QStringLiteral("document")), loaded.document}};
    host::Dictionary manifest{{host::key(QStringLiteral("name")), QStringLiteral("Zakrel")}};
    ZKParsingController::sharedInstance().beginParsingWith(host::Dictionary{{host::key(QStringLiteral("context")), context}}, manifest);
    ASSERT_TRUE(waitForRuns(1));
    // Even without a title, the run is handed over and a save window opens.
    EXPECT_EQ(finished[0].outcome, ZKRunOutcome::HandedOver);
    ASSERT_NE(HBController::sharedInstance().mainWC(), nullptr);
    HBController::sharedInstance().mainWC()->closeSelf();
    test::waitUntil([] { return HBController::sharedInstance().mainWC() == nullptr; });

    // No window: nothing to show a save window on, so the run says where the package was written.
    const host::DocumentLoadResult bare = host::loadDocument(test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch")));
    host::Dictionary bareContext{{host::key(QStringLiteral("document")), bare.document}};
    ZKParsingController::sharedInstance().beginParsingWith(
        host::Dictionary{{host::key(QStringLiteral("context")), bareContext}, {host::key(QStringLiteral("title")), QStringLiteral("bare")}},
        manifest);
    ASSERT_TRUE(waitForRuns(2));
    // With no window to show a save window on, the run reports Failed even though the package was
    // written. Its message holds the package's path.
    EXPECT_EQ(finished[1].outcome, ZKRunOutcome::Failed);
    EXPECT_TRUE(finished[1].message.contains(finished[1].run->zipFilePath())) << finished[1].message.toStdString();
    EXPECT_TRUE(QFile::exists(finished[1].run->zipFilePath()));
    // The package is left on disk and no save window opens.
    EXPECT_EQ(HBController::sharedInstance().mainWC(), nullptr);
}
