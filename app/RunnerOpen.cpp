/*
 * Runs the open command: it parses the arguments, installs a delegate that prints every message
 * the loader sends it, and calls the loader's openProvider. With --from it also installs a
 * scripted file-panel answerer holding the absolute path and queues a press of the file-system
 * source, so the open panel is answered without a user. Once openProvider returns, it removes the
 * answerer and turns the delegate's opened flag into the exit code.
 */
#include "app/Runner.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "platform/FilePanels.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"

namespace zk::app {

namespace {

void printLine(const QString &line)
{
    // Writes UTF-8 with a newline and flushes at once, so each message reaches stdout in order
    // even when it is piped.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The plug-in script's open-results delegate: says what it was told.
class RunnerOpenDelegate final : public HBSourceProviderProtocol {
public:
    bool addDocumentWith(const QUrl &url, bool needDeleteAfterUse) override
    {
        // An empty URL prints as "(null)" and the flag as YES or NO.
        printLine(QStringLiteral("addDocumentWith: %1 needDeleteAfterUse: %2")
                      .arg(url.isEmpty() ? QStringLiteral("(null)") : url.toString(), needDeleteAfterUse ? QStringLiteral("YES") : QStringLiteral("NO")));
        return true;
    }
    bool openDocumentWith(const QUrl &url) override
    {
        printLine(QStringLiteral("openDocumentWith: %1").arg(url.toString()));
        // Only this message sets the flag that runOpen reads after openProvider returns;
        // addDocumentWith or didFailDownload alone leave the exit code at 1.
        opened = true;
        return true;
    }
    bool didFailDownload(const QVariant &info) override
    {
        printLine(QStringLiteral("didFailDownload: %1").arg(info.toString()));
        return true;
    }
    QString description() const override { return QStringLiteral("<ZKRunner>"); }
    bool opened = false;
};

} // namespace

QString openUsage()
{
    return QStringLiteral(
        "usage: zk open [--from PATH] [--verbose]\n"
        "  Shows the open window and prints each message the plug-in script is sent.\n"
        "  --from PATH     opens the package at PATH without asking, as a user would pick it in the\n"
        "                  file-system source. Needed without a display.\n"
        "  --verbose       shows the system's console lines as well (so does ZK_VERBOSE=1)\n");
}

// main has already removed --verbose, so anything here other than --from PATH is a wrong use with
// exit code 2.
int runOpen(const QStringList &arguments)
{
    const auto wrongUse = [](const QString &message) { return zk::app::wrongUse("open", message, openUsage()); };
    QString from;
    if (printedHelp(arguments, openUsage()))
        return 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--from")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return wrongUse(QStringLiteral("--from needs a path"));
            from = arguments[++i];
        } else {
            return wrongUse(QStringLiteral("unknown argument '%1'").arg(arguments[i]));
        }
    }
    // Without a display nobody can answer the open window, and the runner would wait for ever.
    if (from.isEmpty() && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "zk open: there is no display to show the open window on: give --from PATH\n");
        return 1;
    }
    if (!from.isEmpty() && !QFileInfo(from).isFile()) {
        std::fprintf(stderr, "zk open: no file at %s\n", qPrintable(from));
        return 1;
    }

    auto delegate = std::make_shared<RunnerOpenDelegate>();
    HBController &loader = HBController::sharedInstance();
    loader.setProviderDelegate(delegate);

    std::shared_ptr<platform::ScriptedFilePanelAnswerer> answerer;
    if (!from.isEmpty()) {
        // Answer as a user would: press the file-system source, pick the file in its open panel.
        answerer = std::make_shared<platform::ScriptedFilePanelAnswerer>();
        answerer->answerWithPath(QFileInfo(from).absoluteFilePath());
        platform::setFilePanelAnswerer(answerer);
        // A zero-delay timer fires only when an event loop runs, which here can happen only inside
        // openProvider below; with no main window at that moment, nothing is pressed.
        QTimer::singleShot(0, qApp, [] {
            if (HBMainWC *window = HBController::sharedInstance().mainWC())
                window->actionFS();
        });
    }
    loader.openProvider();
    // Cleared as soon as openProvider returns, so no later file panel is answered with this path.
    if (answerer)
        platform::setFilePanelAnswerer(nullptr);
    if (!delegate->opened) {
        std::fprintf(stderr, "zk open: no project was opened\n");
        return 1;
    }
    return 0;
}

} // namespace zk::app
