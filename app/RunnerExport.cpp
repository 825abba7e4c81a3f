#include "app/Runner.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "export/ZKParsingController/ZKParsingController.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/FilePanels.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "sources/SourceProvider/HBFileSystemProvider.h"

namespace zk::app {

namespace {

const char kRunnerName[] = "Zakrel";
const char kRunnerVersion[] = "1.0.0";

int fail(const QString &message)
{
    std::fprintf(stderr, "zk export: %s\n", qPrintable(message));
    return 1;
}

int wrongUse(const QString &message)
{
    return zk::app::wrongUse("export", message, exportUsage());
}

// The SHA-256 of a file's bytes; empty when it cannot be read.
QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

// What the final line adds when parts of the document could not be read, so that a package that
// lacks them never looks whole.
QString unreadableNote(const host::DocumentLoadResult &loaded)
{
    QStringList parts;
    if (loaded.unreadableLayers > 0)
        parts << (loaded.unreadableLayers == 1 ? QStringLiteral("1 layer") : QStringLiteral("%1 layers").arg(loaded.unreadableLayers));
    if (loaded.unreadableStyles > 0)
        parts << (loaded.unreadableStyles == 1 ? QStringLiteral("1 shared text style")
                                               : QStringLiteral("%1 shared text styles").arg(loaded.unreadableStyles));
    if (parts.isEmpty())
        return {};
    return QStringLiteral(" (%1 could not be read whole; see the lines above)").arg(parts.join(QStringLiteral(" and ")));
}

// Plays the user at the save window: presses the file-system source and answers its save panel
// with the chosen path. The package lands where the save puts a package chosen so: the target.
class SaveWindowUser {
public:
    SaveWindowUser(QString chosen, QString note)
        : m_chosen(std::move(chosen))
        , m_target(HBFileSystemProvider::targetPathForChosenPath(m_chosen))
        , m_note(std::move(note))
    {
    }

    // The package handed to the save window: what must be at the target in the end, byte for byte.
    void begin(const QString &package)
    {
        m_expected = digestOf(package);
        m_answerer = std::make_shared<platform::ScriptedFilePanelAnswerer>();
        m_answerer->answerWithPath(m_chosen);
        platform::setFilePanelAnswerer(m_answerer);
        HBMainWC *window = HBController::sharedInstance().mainWC();
        if (!window) {
            QApplication::exit(fail(QStringLiteral("the save window did not open")));
            return;
        }
        window->actionFS();
        watch();
    }

private:
    void watch()
    {
        HBMainWC *window = HBController::sharedInstance().mainWC();
        if (!window) {
            platform::setFilePanelAnswerer(nullptr);
            if (!QFileInfo(m_target).isFile()) {
                QApplication::exit(fail(QStringLiteral("the package was not saved at %1").arg(m_target)));
                return;
            }
            // An older file left at the path, or a copy cut short, is not this export's package.
            if (m_expected.isEmpty() || digestOf(m_target) != m_expected) {
                QApplication::exit(fail(QStringLiteral("the file at %1 is not the complete package of this export").arg(m_target)));
                return;
            }
            std::fprintf(stderr, "zk export: saved %s%s\n", qPrintable(m_target), qPrintable(m_note));
            QApplication::exit(0);
            return;
        }
        if (auto *alert = window->window()->findChild<QMessageBox *>(QStringLiteral("HBSaveFailedAlert")); alert && alert->isVisible()) {
            platform::setFilePanelAnswerer(nullptr);
            QApplication::exit(fail(alert->text() + QLatin1Char(' ') + alert->informativeText().section(QLatin1Char('\n'), 0, 0)));
            return;
        }
        QTimer::singleShot(50, qApp, [this] { watch(); });
    }

    QString m_chosen;
    QString m_target;
    QByteArray m_expected;
    QString m_note;
    std::shared_ptr<platform::ScriptedFilePanelAnswerer> m_answerer;
};

} // namespace

QString exportUsage()
{
    return QStringLiteral(
        "usage: zk export DOC [--save-to PATH] [--verbose]\n"
        "  Exports the host document DOC into a project package, then shows the save window.\n"
        "  --save-to PATH  saves the package at PATH without asking, as a user would in the save window:\n"
        "                  \".vornic\" is added when PATH lacks it, a file already there is replaced, and\n"
        "                  a folder takes the package under the document's name. Needed without a display.\n"
        "  --verbose       shows the system's console lines as well (so does ZK_VERBOSE=1)\n");
}

int runExport(const QStringList &arguments)
{
    QString documentPath;
    QString saveTo;
    if (printedHelp(arguments, exportUsage()))
        return 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--save-to")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return wrongUse(QStringLiteral("--save-to needs a path"));
            saveTo = arguments[++i];
        } else if (!arguments[i].startsWith(QLatin1String("--")) && documentPath.isEmpty()) {
            documentPath = arguments[i];
        } else {
            return wrongUse(QStringLiteral("unknown argument '%1'").arg(arguments[i]));
        }
    }
    if (documentPath.isEmpty())
        return wrongUse(QStringLiteral("no document given"));
    if (saveTo.isEmpty() && QGuiApplication::platformName() == QLatin1String("offscreen"))
        return fail(QStringLiteral("there is no display to show the save window on: give --save-to PATH"));
    if (!QFileInfo(documentPath).isFile())
        return fail(QStringLiteral("no document at %1").arg(documentPath));
    const QString title = QFileInfo(documentPath).completeBaseName();
    if (!saveTo.isEmpty()) {
        saveTo = QDir::cleanPath(QFileInfo(saveTo).absoluteFilePath());
        // A folder is where the user goes in the save panel; the name stays the one it proposes,
        // the document's.
        if (QFileInfo(saveTo).isDir())
            saveTo = QDir(saveTo).filePath(title);
        if (!QFileInfo(QFileInfo(saveTo).path()).isDir())
            return fail(QStringLiteral("no folder for %1").arg(saveTo));
    }

    const host::DocumentLoadResult loaded = host::loadDocument(documentPath);
    if (!loaded.ok())
        return fail(loaded.error);
    // Parts of the document that can't be read are the user's to know: the runner says so here,
    // and its last line counts them.
    for (const QString &line : loaded.unreadable)
        std::fprintf(stderr, "zk export: warning: %s\n", qPrintable(line));

    // The runner owns the document window (and so every sheet on it) and deletes it before the
    // application ends; a user who closes it deletes it sooner.
    QPointer<host::DocumentWindow> window = new host::DocumentWindow(loaded.document, title);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();

    std::unique_ptr<SaveWindowUser> user;
    if (!saveTo.isEmpty())
        user = std::make_unique<SaveWindowUser>(saveTo, unreadableNote(loaded));
    const bool mirrorProgress = ::isatty(STDERR_FILENO) != 0;
    int exitCode = -1;

    ZKParsingController &controller = ZKParsingController::sharedInstance();
    controller.setFinishObserver([&](ZKDocument &run, ZKRunOutcome outcome, const QString &message) {
        if (mirrorProgress)
            std::fputs("\r", stderr);
        switch (outcome) {
        case ZKRunOutcome::Cancelled:
            exitCode = fail(QStringLiteral("the export was cancelled") + unreadableNote(loaded));
            QApplication::exit(exitCode);
            return;
        case ZKRunOutcome::Failed:
            exitCode = fail(message + unreadableNote(loaded));
            QApplication::exit(exitCode);
            return;
        case ZKRunOutcome::HandedOver:
            if (user)
                QTimer::singleShot(0, qApp, [&user, package = run.zipFilePath()] { user->begin(package); });
            else // the user saves in the real window; the runner ends when it closes
                QTimer::singleShot(0, qApp, [] {
                    if (HBMainWC *saveWindow = HBController::sharedInstance().mainWC())
                        QObject::connect(saveWindow, &QObject::destroyed, qApp, [] { QApplication::exit(0); });
                    else
                        QApplication::exit(0);
                });
            return;
        }
    });

    host::Dictionary context;
    context.insert(QStringLiteral("document"), loaded.document);
    host::Dictionary data;
    data.insert(QStringLiteral("context"), context);
    data.insert(QStringLiteral("title"), title);
    host::Dictionary manifest;
    manifest.insert(QStringLiteral("name"), QString::fromLatin1(kRunnerName));
    manifest.insert(QStringLiteral("version"), QString::fromLatin1(kRunnerVersion));

    QTimer progress;
    if (mirrorProgress) {
        QObject::connect(&progress, &QTimer::timeout, qApp, [&controller] {
            if (const auto run = controller.runningDocument())
                std::fprintf(stderr, "\rzk export: %3ld%%", run->processingWindowController()->percent());
        });
        progress.start(100);
    }
    QTimer::singleShot(0, qApp, [&] {
        if (!controller.beginParsingWith(data, manifest))
            QApplication::exit(exitCode = fail(controller.lastRefusal()));
    });
    const int code = QApplication::exec();
    controller.setFinishObserver({});
    if (!user && code == 0 && !unreadableNote(loaded).isEmpty())
        std::fprintf(stderr, "zk export: done%s\n", qPrintable(unreadableNote(loaded)));
    delete window.data();
    return code;
}

} // namespace zk::app
