// zk-runner: plays the design host application and its plug-in script.
//   zk-runner export DOC [--save-to PATH] [--verbose]
//   zk-runner open [--from PATH] [--verbose]
#include <QApplication>

#include <cstdio>

#include "app/Runner.h"
#include "platform/Log.h"

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt's own messages are diagnostics like the system's console lines: they go where those go (the
// system log, and the terminal when verbose), so that the terminal shows the runner's lines.
void qtMessageToConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    using zk::platform::LogLevel;
    switch (type) {
    case QtDebugMsg:
        zk::platform::consoleLog(message, LogLevel::Debug);
        return;
    case QtInfoMsg:
        zk::platform::consoleLog(message, LogLevel::Info);
        return;
    case QtWarningMsg:
        zk::platform::consoleLog(message, LogLevel::Warning);
        return;
    case QtCriticalMsg:
        zk::platform::consoleLog(message, LogLevel::Error);
        return;
    case QtFatalMsg:
        break;
    }
    g_qtHandler(type, context, message); // says it where it always does, and ends the process
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Taken before the application object is made, so that what Qt says while it starts is shown
    // too when asked for.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--verbose") == 0)
            zk::platform::setConsoleVerbose(true);
    }
    g_qtHandler = qInstallMessageHandler(qtMessageToConsole);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zk-runner"));
    QStringList arguments = QApplication::arguments().mid(1);
    arguments.removeAll(QStringLiteral("--verbose"));
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("open"))
        return zk::app::runOpen(arguments);
    if (command == QLatin1String("export"))
        return zk::app::runExport(arguments);
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        std::fputs(qPrintable(zk::app::usage()), stdout);
        return 0;
    }
    std::fputs(qPrintable(zk::app::usage()), stderr);
    return 2;
}
