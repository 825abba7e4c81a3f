#pragma once
// The runner plays the design host application and its plug-in script on this machine.
//
// The terminal shows the runner's own lines: progress, warnings, the result and errors. The
// system's console lines go to the system log, and to the terminal as well with --verbose (or
// ZK_VERBOSE=1 in the environment).
#include <QString>
#include <QStringList>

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

} // namespace zk::app
