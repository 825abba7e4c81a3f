// zk-runner: plays the design host application and its plug-in script.
//   zk-runner export DOC [--save-to PATH]
//   zk-runner open [--from PATH]
#include <QApplication>

#include <cstdio>

#include "app/Runner.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zk-runner"));
    QStringList arguments = QApplication::arguments().mid(1);
    const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (command == QLatin1String("open"))
        return zk::app::runOpen(arguments);
    if (command == QLatin1String("export"))
        return zk::app::runExport(arguments);
    std::fprintf(stderr, "usage: zk-runner export DOC [--save-to PATH] | zk-runner open [--from PATH]\n");
    return 2;
}
