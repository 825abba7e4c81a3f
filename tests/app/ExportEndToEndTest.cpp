// Exports real host documents through the runner, as a user runs it, and checks each package.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include "RunnerProcess.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

#include "host/loader/KeyedArchive.h"
#include "tests/support/PackageChecker.h"
#include "tests/support/TestSupport.h"

namespace {
// Prepends the "export" subcommand, so callers pass only the document and its options; the outcome
// carries the exit code and both output streams.
zk::test::RunnerOutcome runExport(const QStringList &arguments)
{
    return zk::test::runRunner(QStringList{QStringLiteral("export")} + arguments);
}

// The runner's own last line; the console log's lines (time stamp first) may follow it.
QString lastLine(const QString &text)
{
    // Matches lines that open with a "YYYY-MM-DD HH:MM:SS" stamp; being static, it is built once
    // and shared by every call.
    static const QRegularExpression logLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"));
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Dropping the stamped console lines leaves the runner's own, so the last one left is its
    // closing line; text with no other lines gives an empty string, which contains() of any case's
    // text then fails.
    lines.removeIf([](const QString &line) { return logLine.match(line).hasMatch(); });
    return lines.isEmpty() ? QString() : lines.last();
}

// The runner's own last line (the platform's console may still write after it).
QString lastRunnerLine(const QString &text)
{
    // Keeps lines holding "zk export: " anywhere in them, so console lines that follow the
    // runner's line are skipped; with none the result is empty.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("zk export: "));
    return lines.isEmpty() ? QString() : lines.last();
}
} // namespace

// Each fixture is exported to its own package in one temporary folder; an ASSERT failure ends the
// whole test, so later fixtures are not tried.
TEST(ExportEndToEnd, EveryFixtureBecomesAPackageThatFollowsTheFormat)
{
    const char *fixtures[] = {"ref59-shapes", "ref59-groups", "ref59-images", "ref59-symbols", "ref59-symbol-overrides",
                              "ref59-text", "foreign-symbol", "text-colored-substrings", "shared-text-styles",
                              "rotated-layers", "hidden-layer", "ref59-empty", "local-symbol", "detached-symbol",
                              "disabled-inner-shadows", "combined-shape", "named-shapes", "blended-styles",
                              "ref59-library-styles", "ref59-library-symbols", "ref59-prototypes", "ref59-shape-paths",
                              "text-style-override"};
    QTemporaryDir dir;
    for (const char *name : fixtures) {
        // Tags every failure inside this iteration with the fixture name.
        SCOPED_TRACE(name);
        const QString source = zk::test::fixturePath(QStringLiteral("sketch/%1.sketch").arg(QString::fromLatin1(name)));
        ASSERT_TRUE(QFile::exists(source));
        const QString target = dir.path() + QStringLiteral("/%1.vornic").arg(QString::fromLatin1(name));
        const zk::test::RunnerOutcome outcome = runExport({source, QStringLiteral("--save-to"), target});
        // The package is only checked once the run has ended with status 0; the standard error is
        // shown otherwise.
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        const zk::test::PackageReport report = zk::test::checkPackage(target);
        EXPECT_TRUE(report.ok()) << report.summary().toStdString();
        // Each image the package description names must be stored in the package itself.
        for (const QString &image : report.expectedImages)
            EXPECT_TRUE(report.images.contains(image)) << "missing picture " << image.toStdString();
        // Every fixture, ref59-empty included, must yield at least one element.
        EXPECT_GT(report.elementCount, 0);
    }
}

TEST(ExportEndToEnd, FailuresEndWithOneClearLine)
{
    QTemporaryDir dir;
    // A file with the document's extension whose bytes are plain text, not a zip archive.
    QFile notAZip(dir.path() + QStringLiteral("/broken.sketch"));
    ASSERT_TRUE(notAZip.open(QIODevice::WriteOnly));
    notAZip.write("this is not a zip");
    notAZip.close();
    const QString good = zk::test::fixturePath(QStringLiteral("sketch/ref59-shapes.sketch"));
    // A folder where the package should go: the save fails and the runner ends with status 1 (it
    // used to print the message and then die at exit with a signal).
    const QString folder = dir.path() + QStringLiteral("/taken.vornic");
    // A folder sits where the package would go; the bare path "taken" gets ".vornic" added by the
    // save and so meets that folder, which the case list expects to end with "already there".
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bareFolderName = dir.path() + QStringLiteral("/taken");

    struct Case {
        QStringList arguments;
        int exitCode;
        const char *says;
    };
    // Each case gives the arguments, the expected status (2 for no arguments at all, 1 otherwise)
    // and text that must be in the last line the runner wrote.
    const Case cases[] = {
        {{dir.path() + QStringLiteral("/missing.sketch"), QStringLiteral("--save-to"), dir.path() + QStringLiteral("/a.vornic")}, 1, "no document at"},
        {{notAZip.fileName(), QStringLiteral("--save-to"), dir.path() + QStringLiteral("/b.vornic")}, 1, "broken.sketch"},
        {{good, QStringLiteral("--save-to"), dir.path() + QStringLiteral("/no/such/folder/c.vornic")}, 1, "no folder for"},
        {{good}, 1, "--save-to"},
        {{good, QStringLiteral("--save-to"), bareFolderName}, 1, "already there"},
        {{}, 2, "usage"},
    };
    for (const Case &c : cases) {
        const zk::test::RunnerOutcome outcome = runExport(c.arguments);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.says;
        EXPECT_TRUE(lastLine(outcome.err).contains(QString::fromLatin1(c.says))) << outcome.err.toStdString();
    }
    // The failed run on the broken document must leave nothing at its target.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/b.vornic")));
}

TEST(ExportEndToEnd, OlderDocumentsExportWholeAndUnreadableLayersAreCounted)
{
    QTemporaryDir dir;
    // Version 97 keeps path points under "path"; version 95 keeps every text as a keyed archive.
    for (const char *name : {"feather-icons", "grommet-templates-1.0"}) {
        SCOPED_TRACE(name);
        const QString target = dir.path() + QStringLiteral("/%1.vornic").arg(QString::fromLatin1(name));
        const zk::test::RunnerOutcome outcome
            = runExport({zk::test::fixturePath(QStringLiteral("sketch/%1.sketch").arg(QString::fromLatin1(name))), QStringLiteral("--save-to"), target});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
        // The runner's last line must be exactly the "saved" line, so no count of unreadable
        // layers is added for these documents.
        EXPECT_EQ(lastRunnerLine(outcome.err), QStringLiteral("zk export: saved ") + target) << outcome.err.toStdString();
        const zk::test::PackageReport report = zk::test::checkPackage(target);
        EXPECT_TRUE(report.ok()) << report.summary().toStdString();
        for (const QString &image : report.expectedImages)
            EXPECT_TRUE(report.images.contains(image)) << "missing picture " << image.toStdString();
        // An empty "errors" array means no layer of these documents failed to parse.
        EXPECT_TRUE(report.data.value(QStringLiteral("errors")).toArray().isEmpty());
        // Every text keeps its words and font, and every shape group an outline.
        int texts = 0;
        int outlines = 0;
        // Held in a std::function so the lambda can call itself for child elements; the counters
        // are captured by reference.
        std::function<void(const QJsonObject &)> visit = [&](const QJsonObject &element) {
            const QString type = element.value(QStringLiteral("type")).toString();
            if (type == QStringLiteral("MSTextLayer")) {
                const QJsonObject style = element.value(QStringLiteral("style")).toObject();
                // A text counts only when its style has a non-empty "value" and a string
                // "fontName".
                texts += !style.value(QStringLiteral("value")).toString().isEmpty() && style.value(QStringLiteral("fontName")).isString() ? 1 : 0;
            } else if (type == QStringLiteral("MSShapeGroup")) {
                // The shape group's "bezierPath" is base64 of a keyed archive; a missing field or
                // a non-number gives 0 and the group is not counted, so only paths with more than
                // one element count as outlines.
                const host::loader::KeyedArchive archive(QByteArray::fromBase64(element.value(QStringLiteral("bezierPath")).toString().toLatin1()));
                const host::loader::PlistObject *count = archive.field(*archive.root(), u"ZKElementCount");
                outlines += count && archive.number(*count).value_or(0) > 1 ? 1 : 0;
            }
            for (const QJsonValue &child : element.value(QStringLiteral("elements")).toArray())
                visit(child.toObject());
        };
        for (const QJsonValue &page : report.data.value(QStringLiteral("document")).toObject().value(QStringLiteral("pages")).toArray())
            visit(page.toObject());
        // Equal counts mean every text layer and every shape group in the package passed the
        // checks above, not just some.
        EXPECT_EQ(texts, report.elementsByType.value(QStringLiteral("MSTextLayer")));
        EXPECT_EQ(outlines, report.elementsByType.value(QStringLiteral("MSShapeGroup")));
        // A floor of 250 keeps the test from passing on documents that lost most of their layers.
        EXPECT_GT(texts + outlines, 250);
    }

    // One of two texts is a damaged archive: the package holds both layers, the damaged one's
    // text is a parse error, and the last line counts it.
    const QString target = dir.path() + QStringLiteral("/unreadable.vornic");
    const zk::test::RunnerOutcome outcome
        = runExport({zk::test::fixturePath(QStringLiteral("older/unreadable-text.sketch")), QStringLiteral("--save-to"), target});
    // A damaged layer does not fail the run: the status is still 0.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_TRUE(lastRunnerLine(outcome.err).contains(QStringLiteral("1 layer could not be read"))) << outcome.err.toStdString();
    // The runner says which layer, itself: the console lines are not on the terminal.
    EXPECT_TRUE(outcome.err.contains(QRegularExpression(QStringLiteral("^zk export: warning: The layer \"Damaged\" .* can't be read in part"),
                                                        QRegularExpression::MultilineOption)))
        << outcome.err.toStdString();
    const zk::test::PackageReport report = zk::test::checkPackage(target);
    EXPECT_TRUE(report.ok()) << report.summary().toStdString();
    const QJsonArray errors = report.data.value(QStringLiteral("errors")).toArray();
    // QJsonArray::contains compares whole objects, so the error must have exactly these two keys
    // with these values.
    EXPECT_TRUE(errors.contains(QJsonObject{{QStringLiteral("nameSelector"), QStringLiteral("stringValue")},
                                            {QStringLiteral("nameClass"), QStringLiteral("MSTextLayer")}}))
        << QJsonDocument(errors).toJson().toStdString();
    // Both text layers stay in the package, the damaged one included.
    EXPECT_EQ(report.elementsByType.value(QStringLiteral("MSTextLayer")), 2) << report.elementsByType.keys().join(QLatin1Char(',')).toStdString();
}
