// Documents that used to give packages that were not whole: each is exported through the runner,
// and either the package holds every image its description names, or the run fails with a line
// that says which layer and why, and leaves nothing at the chosen path.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include "RunnerProcess.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/SketchDocument.h"

using namespace zk::test;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QByteArray picture()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(QColor(30, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The runner's own last line (diagnostics of the export run may follow it).
QString lastLine(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression(s("^zk export: ")));
    return lines.isEmpty() ? QString() : lines.last();
}

// The elements of the pages, depth first.
void forEachElement(const QJsonValue &value, const std::function<void(const QJsonObject &)> &visit)
{
    if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            forEachElement(v, visit);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    visit(object);
    forEachElement(object.value(s("elements")), visit);
}

QJsonObject elementNamed(const PackageReport &report, const QString &name)
{
    QJsonObject found;
    forEachElement(report.data.value(s("document")).toObject().value(s("pages")), [&](const QJsonObject &element) {
        if (element.value(s("name")).toString() == name)
            found = element;
    });
    return found;
}

bool hasError(const PackageReport &report, const char *selector, const char *className)
{
    for (const QJsonValue &e : report.data.value(s("errors")).toArray()) {
        if (e.toObject().value(s("nameSelector")).toString() == s(selector) && e.toObject().value(s("nameClass")).toString() == s(className))
            return true;
    }
    return false;
}

struct Case {
    const char *name;
    QJsonArray layers;
    std::vector<std::pair<QString, QByteArray>> images;
    int exitCode;
    const char *lastLineSays;
    std::function<void(const PackageReport &)> check;
};

} // namespace

TEST(ExportIntegrity, EveryPackageHoldsWhatItNamesOrTheRunSaysWhyNot)
{
    const QString pictureEntry = s("images/picture.png");
    const Case cases[] = {
        // An image fill longer than one image in memory may be, at the export scale of 3.
        {"large image fill",
         {sketchRectangle(s("Banner"), 0, 0, 6000, 30, {sketchImageFill(pictureEntry)})},
         {{pictureEntry, picture()}},
         0,
         "saved",
         [](const PackageReport &report) {
             const QString imageId = elementNamed(report, s("Banner")).value(s("imageId")).toString();
             ASSERT_TRUE(report.images.contains(imageId)) << imageId.toStdString();
             EXPECT_EQ(QImage::fromData(report.images.value(imageId)).size(), QSize(18000, 90));
         }},
        // A blurred shape reaching past 16,384 pixels once blurred and scaled.
        {"huge blurred shape",
         {sketchRectangle(s("Haze"), 0, 0, 5600, 20, {sketchSolidFill(0.9, 0.4, 0.1)}, 8)},
         {},
         0,
         "saved",
         [](const PackageReport &report) {
             const QString imageId = elementNamed(report, s("Haze")).value(s("imageId")).toString();
             ASSERT_TRUE(report.images.contains(imageId)) << imageId.toStdString();
             EXPECT_GT(QImage::fromData(report.images.value(imageId)).width(), 16800);
         }},
        // A frame whose values overflow once the export adds and scales them.
        {"overflowing frame",
         {sketchRectangle(s("Far"), 1e308, 1e308, 1e308, 1e308, {sketchImageFill(pictureEntry)}),
          sketchRectangle(s("Near"), 0, 0, 50, 40, {sketchSolidFill(0, 0.5, 0)})},
         {{pictureEntry, picture()}},
         0,
         "saved",
         [](const PackageReport &report) {
             EXPECT_TRUE(hasError(report, "rect", "MSRect")) << QJsonDocument(report.data.value(s("errors")).toArray()).toJson().toStdString();
             for (const char *name : {"Far", "Near"}) {
                 const QJsonObject element = elementNamed(report, s(name));
                 ASSERT_FALSE(element.isEmpty()) << name;
                 for (const char *key : {"frame", "frameOrigin"}) {
                     if (!element.contains(s(key)) && QLatin1String(key) == QLatin1String("frameOrigin"))
                         continue; // written for rendered shapes only
                     const QJsonObject frame = element.value(s(key)).toObject();
                     for (const char *side : {"x", "y", "width", "height"})
                         EXPECT_TRUE(frame.value(s(side)).isDouble()) << name << " " << key << "." << side;
                 }
             }
             EXPECT_EQ(elementNamed(report, s("Near")).value(s("frame")).toObject().value(s("width")).toDouble(), 50);
         }},
        // A bitmap whose bytes are no picture: a parse error, no image name, the rest exports.
        {"garbage bitmap",
         {sketchBitmap(s("Broken"), 0, 0, 40, 30, s("images/garbage.png")), sketchBitmap(s("Fine"), 50, 0, 40, 30, pictureEntry)},
         {{s("images/garbage.png"), QByteArray("\x89PNG this is not really a picture", 33)}, {pictureEntry, picture()}},
         0,
         "saved",
         [](const PackageReport &report) {
             EXPECT_TRUE(hasError(report, "image", "MSBitmapLayer"));
             EXPECT_TRUE(elementNamed(report, s("Broken")).value(s("imageId")).isNull());
             const QString fine = elementNamed(report, s("Fine")).value(s("imageId")).toString();
             EXPECT_TRUE(report.images.contains(fine)) << fine.toStdString();
         }},
        // Beyond the ceiling: no package, and the line names the layer, its size and the reason.
        {"hostile size",
         {sketchRectangle(s("Endless"), 0, 0, 20000, 20000, {sketchImageFill(pictureEntry)})},
         {{pictureEntry, picture()}},
         1,
         "Endless",
         nullptr},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = dir.filePath(s(c.name) + s(".sketch"));
        QString error;
        ASSERT_TRUE(writeSketchDocument(source, c.layers, c.images, &error)) << error.toStdString();
        const QString target = dir.filePath(s(c.name) + s(".vornic"));
        const RunnerOutcome outcome = runRunner({s("export"), source, s("--save-to"), target});
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.err.toStdString();
        EXPECT_TRUE(lastLine(outcome.err).contains(s(c.lastLineSays))) << outcome.err.toStdString();
        if (c.exitCode != 0) {
            EXPECT_TRUE(lastLine(outcome.err).contains(s("20000 x 20000 points"))) << outcome.err.toStdString();
            EXPECT_TRUE(lastLine(outcome.err).contains(s("pixels"))) << outcome.err.toStdString();
            EXPECT_FALSE(QFile::exists(target));
            continue;
        }
        const PackageReport report = checkPackage(target);
        EXPECT_TRUE(report.ok()) << report.summary().toStdString();
        for (const QString &image : report.expectedImages)
            EXPECT_TRUE(report.images.contains(image)) << "missing picture " << image.toStdString();
        if (c.check)
            c.check(report);
    }
}

TEST(ExportIntegrity, WithoutItsPrivateFoldersTheExportDoesNotStart)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(s("doc.sketch"));
    ASSERT_TRUE(writeSketchDocument(source, {sketchRectangle(s("R"), 0, 0, 10, 10, {sketchSolidFill(1, 0, 0)})}, {}));
    // The private root lies below a plain file, so no folder can be made there.
    QFile blocker(dir.filePath(s("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QStringList rootBefore = QDir(s("/")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QProcessEnvironment env;
    env.insert(s("ZK_PRIVATE_TMP"), blocker.fileName() + s("/root"));
    const QString target = dir.filePath(s("doc.vornic"));
    const RunnerOutcome outcome = runRunner({s("export"), source, s("--save-to"), target}, env);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(lastLine(outcome.err).contains(s("private folder"))) << outcome.err.toStdString();
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(QDir(s("/")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore) << "nothing is made at the root";
}

TEST(ExportIntegrity, AnOlderFileAtThePathIsNotTakenForThePackage)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(s("doc.sketch"));
    ASSERT_TRUE(writeSketchDocument(source, {sketchRectangle(s("R"), 0, 0, 10, 10, {sketchSolidFill(1, 0, 0)})}, {}));
    const QString target = dir.filePath(s("doc.vornic"));
    const auto bytesAt = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const RunnerOutcome first = runRunner({s("export"), source, s("--save-to"), target});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QByteArray older = bytesAt(target);
    // Saving again over the package replaces it with the new one (new identifiers, a new time
    // stamp): still a success.
    const RunnerOutcome second = runRunner({s("export"), source, s("--save-to"), target});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(checkPackage(target).ok());
    EXPECT_NE(bytesAt(target), older);

    // A path without the package's extension: the save window saves at "<path>.vornic"; the
    // older package at the path itself stays, and the runner names the file it checked.
    const QString bare = dir.filePath(s("older"));
    QFile olderFile(bare);
    ASSERT_TRUE(olderFile.open(QIODevice::WriteOnly));
    olderFile.write(older);
    olderFile.close();
    const RunnerOutcome third = runRunner({s("export"), source, s("--save-to"), bare});
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_EQ(lastLine(third.err), s("zk export: saved ") + bare + s(".vornic")) << third.err.toStdString();
    EXPECT_TRUE(checkPackage(bare + s(".vornic")).ok());
    EXPECT_EQ(bytesAt(bare), older);
}
