/*
 * A dialog that shows an issue's attachments as one-column rows of cells. It has three pages in
 * the same place: the table, a no-data note, and a download page with progress and error. The
 * caller fills attachments, shows the sheet and reloads; reload picks the page and resizes the
 * dialog. A row's button downloads its attachment into a freshly emptied private folder, setting
 * path at once and isDone only when the client reports completion. The counter m_download drops
 * reports from replaced or cancelled downloads, and closing by button or Escape cancels through
 * cancalAction.
 */
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"

#include "jira/JA/JAAttachedCell/JAAttachedCell.h"
#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAWindowHelpers/JAWindowHelpers.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace tressok {

using zk::platform::consoleLog;

namespace {
// The dialog width. The height is kTableHeight on the table page and kOtherHeight on the no-data
// and download pages.
constexpr int kWidth = 460;
constexpr int kTableHeight = 350;
constexpr int kOtherHeight = 200;
// The height of every table row, each of which holds one cell widget.
constexpr int kRowHeight = 54;
} // namespace

JAListAttachedFilesWindow::JAListAttachedFilesWindow(JAController *client, QWidget *parent)
    : QDialog(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    consoleLog(QStringLiteral("JAListAttachedFilesWindow windowWillLoad"));
    setObjectName(QStringLiteral("JAListAttachedFilesWindow"));
    setWindowTitle(QStringLiteral("Attachments"));

    view = new QWidget(this);
    view->setObjectName(QStringLiteral("view"));
    view->setAutoFillBackground(true);
    QPalette white = view->palette();
    white.setColor(QPalette::Window, Qt::white);
    view->setPalette(white);

    wrapperTableView = new QWidget(view);
    wrapperTableView->setObjectName(QStringLiteral("wrapperTableView"));
    auto *tableColumn = new QVBoxLayout(wrapperTableView);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableView = new QTableWidget(0, 1, wrapperTableView);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->horizontalHeader()->hide();
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setFocusPolicy(Qt::NoFocus);
    tableView->setShowGrid(false);
    tableColumn->addWidget(tableView);

    noDataView = new QWidget(view);
    noDataView->setObjectName(QStringLiteral("noDataView"));
    auto *noDataColumn = new QVBoxLayout(noDataView);
    auto *noData = new QLabel(QStringLiteral("No project files are attached to this issue."), noDataView);
    noData->setAlignment(Qt::AlignCenter);
    noData->setWordWrap(true);
    noDataColumn->addWidget(noData);

    downloadView = new QWidget(view);
    downloadView->setObjectName(QStringLiteral("downloadView"));
    auto *downloadColumn = new QVBoxLayout(downloadView);
    downloadColumn->addStretch();
    downloadProgressBar = new QProgressBar(downloadView);
    downloadProgressBar->setObjectName(QStringLiteral("downloadProgressBar"));
    downloadProgressBar->setRange(0, 100);
    downloadProgressBar->setTextVisible(false);
    downloadPercent = new QLabel(downloadView);
    downloadPercent->setObjectName(QStringLiteral("downloadPercent"));
    downloadPercent->setAlignment(Qt::AlignCenter);
    downloadError = new QLabel(downloadView);
    downloadError->setObjectName(QStringLiteral("downloadError"));
    downloadError->setAlignment(Qt::AlignCenter);
    downloadError->setWordWrap(true);
    downloadError->setTextFormat(Qt::PlainText);
    downloadError->setStyleSheet(QStringLiteral("color: #c0392b;"));
    downloadColumn->addWidget(downloadProgressBar);
    downloadColumn->addWidget(downloadPercent);
    downloadColumn->addWidget(downloadError);
    downloadColumn->addStretch();

    auto *pages = new QVBoxLayout(view);
    pages->setContentsMargins(12, 12, 12, 6);
    pages->addWidget(wrapperTableView);
    pages->addWidget(noDataView);
    pages->addWidget(downloadView);

    cancelButton = new QPushButton(QStringLiteral("Close"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 6, 12, 12);
    buttons->addStretch();
    buttons->addWidget(cancelButton);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(view, 1);
    column->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &JAListAttachedFilesWindow::cancalAction);

    // The dialog opens on the no-data page at the short height; reload switches to the table when
    // there are rows.
    isDone = false;
    resize(kWidth, kOtherHeight);
    wrapperTableView->hide();
    downloadView->hide();
    consoleLog(QStringLiteral("JAListAttachedFilesWindow windowDidLoad"));
}

void JAListAttachedFilesWindow::beginSheet()
{
    // The call is qualified so it reaches the namespace's beginSheet with this dialog instead of
    // recursing into this member.
    tressok::beginSheet(this);
}

void JAListAttachedFilesWindow::showEvent(QShowEvent *event)
{
    consoleLog(QStringLiteral("JAListAttachedFilesWindow showWindow"));
    QDialog::showEvent(event);
    // A table view asks its data source for its rows when it first appears, whether or not it was
    // told to reload; a caller that sets the rows and only then shows the sheet relies on that.
    // Later appearances show what the table holds until the next reload.
    if (!m_tableLoaded)
        reload();
}

void JAListAttachedFilesWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Activation changes are routed to the two key-window hooks, which take no action on them
    // here.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            windowDidBecomeKey(event);
        else
            windowDidResignKey(event);
    }
}

void JAListAttachedFilesWindow::windowDidBecomeKey(QEvent *notification)
{
    Q_UNUSED(notification);
}

void JAListAttachedFilesWindow::windowDidResignKey(QEvent *notification)
{
    Q_UNUSED(notification);
}

void JAListAttachedFilesWindow::reload()
{
    // Set first so that a later first show does not load the rows a second time.
    m_tableLoaded = true;
    // Called before clearing because it also switches to the table or no-data page and resizes the
    // dialog.
    const qint64 rows = numberOfRowsInTableView();
    tableView->clearContents();
    tableView->setRowCount(static_cast<int>(rows));
    // Every reload builds a new cell for each row from the current attachments.
    for (int row = 0; row < rows; ++row)
        tableView->setCellWidget(row, 0, tableViewForRow(row));
}

qint64 JAListAttachedFilesWindow::numberOfRowsInTableView()
{
    consoleLog(QStringLiteral("self.attachments.count ::: %1").arg(attachments.size()));
    // An empty list shows the no-data page at 200 pixels high; otherwise the table shows at 350.
    setActualView(attachments.isEmpty() ? noDataView : wrapperTableView);
    return attachments.size();
}

JAAttachedCell *JAListAttachedFilesWindow::tableViewForRow(int row)
{
    auto *cell = new JAAttachedCell;
    // value() gives a null pointer past the end. The click handler captures the attachment itself,
    // not the row, so it downloads the same file even if attachments changes later.
    const Attachment attachment = attachments.value(row);
    cell->setAttachment(attachment);
    cell->downloadButton->setProperty("row", row);
    connect(cell->downloadButton, &QPushButton::clicked, this, [this, attachment] { downloadAction(attachment); });
    return cell;
}

void JAListAttachedFilesWindow::setActualView(QWidget *v)
{
    // Only the height changes; the top-left corner and width are kept. All three pages are hidden
    // before v is shown, so only v stays visible among them.
    const int height = v == wrapperTableView ? kTableHeight : kOtherHeight;
    const QRect frame = geometry();
    setGeometry(QRect(frame.topLeft(), QSize(frame.width(), height)));
    downloadView->hide();
    wrapperTableView->hide();
    noDataView->hide();
    v->show();
}

QString JAListAttachedFilesWindow::localFileName(const QString &attachmentName)
{
    // Only the last component of whatever the server sent, without control characters.
    QString base = attachmentName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    base.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (!zk::platform::isPlainFileName(base))
        base = QStringLiteral("attachment");
    // ".vornicpacket" is cut only when something remains before it. For example,
    // "a/b\Report.vornicpacket" ends as "Report.vornic", and a name that isPlainFileName rejects
    // ends as "attachment.vornic".
    const QString packet = QStringLiteral(".vornicpacket");
    if (base.endsWith(packet) && base.size() > packet.size())
        base.chop(packet.size());
    return base + QStringLiteral(".vornic");
}

QString JAListAttachedFilesWindow::prepareDownloadFolder(QString *error) const
{
    // The folder is made, emptied by removing it whole, then made again, so each download starts
    // in an empty folder. error must not be null; it receives the reason if either creation fails.
    const zk::platform::FolderResult folder = zk::platform::privateFolder(kPrefixDirectory);
    if (!folder.ok()) {
        *error = folder.error;
        consoleLog(QStringLiteral("createDirectoryAtPath error : %1").arg(folder.error));
        return {};
    }
    consoleLog(QStringLiteral("tmp directory: %1").arg(folder.path));
    const bool removed = QDir(folder.path).removeRecursively();
    // The log prints "(null)" when removal succeeded.
    consoleLog(QStringLiteral("removeItemAtPath error : %1")
                   .arg(removed ? QStringLiteral("(null)") : QStringLiteral("the folder could not be emptied")));
    const zk::platform::FolderResult again = zk::platform::privateFolder(kPrefixDirectory);
    consoleLog(QStringLiteral("createDirectoryAtPath error : %1").arg(again.ok() ? QStringLiteral("(null)") : again.error));
    if (!again.ok()) {
        *error = again.error;
        return {};
    }
    return again.path;
}

void JAListAttachedFilesWindow::downloadAction(const Attachment &attachment)
{
    if (!attachment)
        return;
    consoleLog(QStringLiteral("Download Action %1").arg(attachments.indexOf(attachment)));
    // Each download gets a new number, and the callback ignores reports tagged with an older one.
    const quint64 download = ++m_download;
    // Reset first so a failed or cancelled attempt never leaves an earlier completion standing.
    isDone = false;
    setActualView(downloadView);
    downloadError->clear();
    incrementProgressBar(0);

    QString problem;
    const QString folder = prepareDownloadFolder(&problem);
    if (folder.isEmpty()) {
        // path is cleared so the body does not take an older file's path.
        path = QString();
        setError(QStringLiteral("The download folder can\u2019t be made: %1").arg(problem));
        return;
    }
    const QString savePath = QDir(folder).filePath(localFileName(attachment->name()));
    consoleLog(savePath);
    // path is set before the transfer starts, so it names the file even while incomplete; isDone
    // tells whether the transfer finished.
    path = savePath;
    setRunning(true);

    QPointer<JAListAttachedFilesWindow> self(this);
    m_client->downloadFile(
        attachment->downloadLink(),
        [self, attachment, download](qint64, qint64 written, const JAErrorOpt &error, bool done) {
            // Reports of a download this list has since replaced are of no interest.
            if (!self || download != self->m_download)
                return;
            // The attachment's own size is used as the total; the byte total the client reports is
            // ignored.
            self->updateDownload(written, static_cast<qint64>(attachment->size()), error, done);
        },
        savePath);
}

double JAListAttachedFilesWindow::percentOf(qint64 bytes, qint64 total)
{
    if (total <= 0)
        return 0.0;
    // For example, 512 of 2048 bytes gives 25. A zero or negative total gives 0, and results
    // outside 0 to 100 are clamped.
    return std::clamp(100.0 / static_cast<double>(total) * static_cast<double>(bytes), 0.0, 100.0);
}

void JAListAttachedFilesWindow::updateDownload(qint64 bytes, qint64 total, const JAErrorOpt &error, bool completion)
{
    const double percent = percentOf(bytes, total);
    // Clears any earlier error, which also fills the bar and blanks the percent text. The later
    // branches then set their own state, so a completed download keeps the full bar and shows
    // DONE.
    setError(QString());
    if (error) {
        setRunning(false);
        setError(error->description());
        return;
    }
    consoleLog(QStringLiteral("percent:%1 total:%2 bytes: %3 %4")
                   .arg(percent, 0, 'f', 6)
                   .arg(total)
                   .arg(bytes)
                   .arg(completion ? 1 : 0));
    if (completion) {
        setRunning(false);
        downloadPercent->setText(QStringLiteral("DONE"));
        isDone = true;
    } else {
        // The percent is truncated toward zero, so 99.9 shows as 99.
        incrementProgressBar(static_cast<qint64>(percent));
    }
}

void JAListAttachedFilesWindow::incrementProgressBar(qint64 percent)
{
    downloadProgressBar->setValue(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));
    // The bar value is clamped, but the text shows the raw number, as in "25 %".
    downloadPercent->setText(QStringLiteral("%1 %2").arg(percent).arg(QStringLiteral("%")));
}

void JAListAttachedFilesWindow::setError(const QString &text)
{
    // Fills the bar and blanks the percent so only the message shows. An empty text is used to
    // reset the page.
    incrementProgressBar(100);
    downloadPercent->setText(QString());
    downloadError->setText(text);
}

void JAListAttachedFilesWindow::setRunning(bool running)
{
    // The same button cancels a running download and closes the dialog.
    cancelButton->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
}

void JAListAttachedFilesWindow::cancalAction()
{
    m_client->cancelDownload();
    // Whatever the cancelled download still reports comes too late for this sheet.
    ++m_download;
    setRunning(false);
    // done(0) emits finished, and the body's sheetDidEnd then reads path and isDone. A download
    // that already completed keeps isDone true.
    done(0);
}

void JAListAttachedFilesWindow::reject()
{
    // Escape comes here too, so it cancels the download just like the button.
    cancalAction();
}

void JAListAttachedFilesWindow::printSubView(const QWidget *v, const QString &offset)
{
    if (!v)
        return;
    // Logs the widget tree depth first, one line per widget with its class and object name. Each
    // level down adds one more "-" in front of the offset.
    consoleLog(QStringLiteral("%1 %2").arg(offset, QLatin1String(v->metaObject()->className()) +
                                                       QLatin1Char(' ') + v->objectName()));
    const QList<QWidget *> children = v->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children)
        printSubView(child, QStringLiteral("-%1").arg(offset));
}

} // namespace tressok
