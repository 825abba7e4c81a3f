#pragma once
// The runner plays the design host application and its plug-in script on this machine.
#include <QStringList>

namespace zk::app {

// "open [--from PATH]": runs the loader's open entry with the runner as the open-results delegate
// and prints each delegate message. Returns the process exit code.
int runOpen(const QStringList &arguments);

// "export DOC [--save-to PATH]": loads the host document, opens its window and exports it as the
// plug-in script does; with --save-to it answers the save window as a user would.
int runExport(const QStringList &arguments);

} // namespace zk::app
