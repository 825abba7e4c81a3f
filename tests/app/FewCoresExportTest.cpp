// The export on a machine with one or two cores. Qt's raster engine hands large fills to Qt's
// global thread pool and waits for them; an export that held a thread of that pool while waiting
// for its own drawing never ended on one core. The runner is held to that many processors, so its
// pools are as small as they would be there.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include "RunnerProcess.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/SketchDocument.h"
#include "tests/support/TestSupport.h"

TEST(ExportOnFewCores, FinishesWithOneCoreAndWithTwo)
{
    QTemporaryDir dir;
    // Blurred shapes, drawn at three times their size into pictures of their own: fills of some
    // hundred rows, which the raster engine splits over Qt's global pool while the drawing job
    // waits, and the stage waits for the job. On one core that pool has one thread, so a stage
    // holding it never ends.
    QJsonArray blurred;
    for (int i = 0; i < 8; ++i) {
        blurred.append(zk::test::sketchRectangle(QStringLiteral("Blurred %1").arg(i), (i % 4) * 150, (i / 4) * 150, 100, 100,
                                                 QJsonArray{zk::test::sketchSolidFill(i / 8.0, 0.5, 1 - i / 8.0)}, 2 + i % 3));
    }
    const QString blurredShapes = dir.filePath(QStringLiteral("blurred-shapes.sketch"));
    QString error;
    ASSERT_TRUE(zk::test::writeSketchDocument(blurredShapes, blurred, {}, &error)) << error.toStdString();
    // Shapes with a shadow (the bundled example), pictures, and symbols with their previews.
    const QString documents[] = {zk::test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch")),
                                 zk::test::fixturePath(QStringLiteral("sketch/ref59-images.sketch")),
                                 zk::test::fixturePath(QStringLiteral("sketch/ref59-symbols.sketch")), blurredShapes};
    for (int cpus : {1, 2}) {
        for (const QString &document : documents) {
            SCOPED_TRACE(QStringLiteral("%1 on %2 cores").arg(QFileInfo(document).fileName()).arg(cpus).toStdString());
            ASSERT_TRUE(QFile::exists(document));
            const QString target = dir.filePath(QStringLiteral("%1-%2.vornic").arg(QFileInfo(document).baseName()).arg(cpus));
            const zk::test::RunnerOutcome outcome =
                zk::test::runRunner({QStringLiteral("export"), document, QStringLiteral("--save-to"), target}, {}, cpus, 60000);
            ASSERT_EQ(outcome.exitCode, 0) << "the export did not finish: " << outcome.err.right(2000).toStdString();
            const zk::test::PackageReport report = zk::test::checkPackage(target);
            EXPECT_TRUE(report.ok()) << report.summary().toStdString();
            for (const QString &image : report.expectedImages)
                EXPECT_TRUE(report.images.contains(image)) << "missing picture " << image.toStdString();
        }
    }
}
