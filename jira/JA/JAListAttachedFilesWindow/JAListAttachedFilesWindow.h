#pragma once
// The attachment list: a sheet on the Jira download window with one row per attachment, a page
// for an issue without packages, and the progress page of a download started from a row.
// Downloads go to the Jira download folder, a private folder of its own that holds at most the
// current download; a file is handed on only once it is complete.
#include "jira/JA/JAAttachmentObject/JAAttachmentObject.h"
#include "jira/JA/JAError/JAError.h"

#include <QDialog>
#include <QList>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tressok {

class JAAttachedCell;
class JAController;

// The Jira download folder, below the private temporary root.
inline const QString kPrefixDirectory = QStringLiteral("com.zakrel.tressok.downloads");

class JAListAttachedFilesWindow : public QDialog {
    Q_OBJECT
public:
    using Attachment = std::shared_ptr<const JAAttachmentObject>;

    // client: the Jira client (the shared one when nullptr); parent: the window the sheet is on.
    explicit JAListAttachedFilesWindow(JAController *client = nullptr, QWidget *parent = nullptr);

    // The rows, in display order.
    QList<Attachment> attachments;
    // Save path of the latest download started here; null before the first.
    QString path;
    // The latest download started here is complete at `path`.
    bool isDone = false;

    QWidget *view = nullptr;
    QWidget *wrapperTableView = nullptr;
    QTableWidget *tableView = nullptr;
    QWidget *noDataView = nullptr;
    QWidget *downloadView = nullptr;
    QProgressBar *downloadProgressBar = nullptr;
    QLabel *downloadPercent = nullptr;
    QLabel *downloadError = nullptr;
    QPushButton *cancelButton = nullptr;

    // Shows the list as a sheet on its parent window.
    void beginSheet();
    void reload();
    void setActualView(QWidget *v);
    qint64 numberOfRowsInTableView();
    JAAttachedCell *tableViewForRow(int row);
    void downloadAction(const Attachment &attachment);
    void updateDownload(qint64 bytes, qint64 total, const JAErrorOpt &error, bool completion);
    void incrementProgressBar(qint64 percent);
    void setError(const QString &text);
    // The sheet's button: cancels a running download and ends the sheet.
    void cancalAction();
    // Escape ends the sheet the same way.
    void reject() override;
    // Prints a view tree to the console.
    static void printSubView(const QWidget *v, const QString &offset);
    // The window became the active one / stopped being it; nothing to do.
    void windowDidBecomeKey(QEvent *notification);
    void windowDidResignKey(QEvent *notification);

    // The name an attachment's file gets in the download folder: the plain base name of the
    // server's name (nothing of it can lead out of the folder), ".vornicpacket" replaced and
    // ".vornic" appended.
    static QString localFileName(const QString &attachmentName);
    // Bytes of a total in percent, 0 to 100; 0 while the total is not known.
    static double percentOf(qint64 bytes, qint64 total);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Empties the download folder (it holds at most one download); its path, or null with the error.
    QString prepareDownloadFolder(QString *error) const;
    void setRunning(bool running);

    JAController *m_client = nullptr;
    quint64 m_download = 0;
    // The table has asked for its rows once (a table asks by itself when it first appears).
    bool m_tableLoaded = false;
};

} // namespace tressok
