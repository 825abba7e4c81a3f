#pragma once
// The runner plays the design host application and its plug-in script on this machine.
//
// The terminal shows the runner's own lines: progress, warnings, the result and errors. The
// system's console lines go to the system log, and to the terminal as well with --verbose (or
// ZK_VERBOSE=1 in the environment).
#include <QString>
#include <QStringList>

#include <cstdio>

namespace zk::app {

// "open [--from PATH]": runs the loader's open entry with the runner as the open-results delegate
// and prints each delegate message. Returns the process exit code.
int runOpen(const QStringList &arguments);

// "export DOC [--save-to PATH]": loads the host document, opens its window and exports it as the
// plug-in script does; with --save-to it answers the save window as a user would.
int runExport(const QStringList &arguments);

// How each command is used, and both together; each text ends with a newline.
QString exportUsage();
QString openUsage();
inline QString usage()
{
    return exportUsage() + openUsage();
}

// Shows the command's usage on stdout when any argument asks for help (-h, --help).
inline bool printedHelp(const QStringList &arguments, const QString &commandUsage)
{
    if (!arguments.contains(QLatin1String("-h")) && !arguments.contains(QLatin1String("--help")))
        return false;
    std::fputs(qPrintable(commandUsage), stdout);
    return true;
}

// Says on stderr what was wrong with the command line, then the command's usage line; gives the
// exit code of a wrong use.
inline int wrongUse(const char *command, const QString &message, const QString &commandUsage)
{
    std::fprintf(stderr, "zk %s: %s\n%s", command, qPrintable(message),
                 qPrintable(commandUsage.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n')));
    return 2;
}

} // namespace zk::app
