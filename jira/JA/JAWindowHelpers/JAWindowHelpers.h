#pragma once
// Small pieces the Jira windows share: showing a dialog as a sheet, asking for one file, and a
// modal warning.
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tressok {

// Shows the dialog window-modal on the parent's window (or on the window it already belongs to
// when parent is nullptr), under that window's title bar and centred on it; returns at once.
void beginSheet(QDialog *sheet, QWidget *parent = nullptr);

// Asks the user for one existing file of any type with an open panel on the window; `chosen` gets
// its path (also written to the console) unless the user cancels.
void chooseOneFile(QWidget *window, const std::function<void(const QString &)> &chosen);

// A modal warning alert on the window.
void runWarningAlert(QWidget *window, const QString &message, const QString &informativeText);

} // namespace tressok
