/*
 * Helpers that the Jira windows call directly. One shows a dialog as a window-modal sheet, centred
 * horizontally on its window. One asks for a single existing file through the platform open panel
 * and passes the chosen path on. One shows a blocking warning whose texts are shown literally.
 * Only runWarningAlert blocks; the other two return at once.
 */
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"

#include "platform/FilePanels.h"
#include "platform/Log.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace tressok {

void beginSheet(QDialog *sheet, QWidget *parent)
{
    // A null sheet is ignored, so callers may pass a window that failed to load.
    if (!sheet)
        return;
    if (parent)
        sheet->setParent(parent->window(), Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    if (QWidget *holder = sheet->parentWidget()) {
        const QRect frame = holder->window()->geometry();
        // For example, a window at x 100 and 800 wide with a 400-wide sheet puts the sheet at x
        // 300, on the top edge of the window's client area.
        sheet->move(frame.x() + (frame.width() - sheet->width()) / 2, frame.y());
    }
    sheet->open();
}

void chooseOneFile(QWidget *window, const std::function<void(const QString &)> &chosen)
{
    zk::platform::OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    // The guard drops the answer if the window is destroyed before the panel completes.
    QPointer<QWidget> guard(window);
    zk::platform::beginOpenPanel(window, request, [guard, chosen](const zk::platform::PanelResponse &response) {
        // Cancel and an empty path both end here without calling `chosen`.
        if (!guard || !response.ok || response.path().isEmpty())
            return;
        zk::platform::consoleLog(response.path());
        chosen(response.path());
    });
}

void runWarningAlert(QWidget *window, const QString &message, const QString &informativeText)
{
    // A Qt child of the window: it goes if the window goes while its loop runs.
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString(), message, QMessageBox::Ok, window);
    // Messages carry the server's words: plain text, never markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(informativeText);
    // The informative label is looked up by the object name Qt's message box gives it; when it is
    // not found, the informative text keeps the box's default format.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->exec();
    // If the box went with its parent during exec, data() is null and this delete does nothing.
    delete box.data();
}

} // namespace tressok
