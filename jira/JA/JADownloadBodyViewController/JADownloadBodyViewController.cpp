/*
 * Lets the user type an issue key, fetches that issue through the client, and hands its .vornic
 * attachments, newest first, to the attachment list dialog opened as a sheet. The constructor
 * builds the widgets; viewDidLoad then creates the list and connects its finished signal to
 * sheetDidEnd, which copies the list's path and isDone back. A translucent shadow overlay, toggled
 * by jaValidSession and jaInvalidSession, covers the body and disables the field and button. A
 * counter discards the answers of superseded look-ups.
 */
#include "jira/JA/JADownloadBodyViewController/JADownloadBodyViewController.h"

#include "jira/JA/JAController/JAController.h"
#include "jira/JA/JAListAttachedFilesWindow/JAListAttachedFilesWindow.h"
#include "jira/JA/UIViewStyle/UIViewStyle.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tressok {

JADownloadBodyViewController::JADownloadBodyViewController(JAController *client, QWidget *parent)
    : QWidget(parent)
    , m_client(client ? client : &JAController::sharedInstance())
{
    setObjectName(QStringLiteral("JADownloadBodyViewController"));
    auto *title = new QLabel(QStringLiteral("Open a project attached to a Jira issue"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    issueKeyTextField = new QLineEdit(this);
    issueKeyTextField->setObjectName(QStringLiteral("issueKeyTextField"));
    issueKeyTextField->setPlaceholderText(QStringLiteral("Issue key, for example PROJ-123"));
    getAttachButton = new QPushButton(QStringLiteral("Show Attachments"), this);
    getAttachButton->setObjectName(QStringLiteral("getAttachButton"));
    getAttachButton->setDefault(true);
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextFormat(Qt::PlainText);
    errorLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Issue:"), this));
    row->addWidget(issueKeyTextField, 1);
    row->addWidget(getAttachButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(title);
    column->addLayout(row);
    column->addWidget(errorLabel);
    column->addStretch();
    setMinimumSize(420, 120);

    // The shadow is created after the layout and not added to it, so it can lie over everything;
    // resizeEvent keeps it at full size.
    shadow = new QWidget(this);
    shadow->setObjectName(QStringLiteral("shadow"));
    setTBackgroundColor(shadow, QColor(0, 0, 0, 102));

    connect(getAttachButton, &QPushButton::clicked, this, &JADownloadBodyViewController::getAttachAction);
    connect(issueKeyTextField, &QLineEdit::returnPressed, this, &JADownloadBodyViewController::getAttachAction);
    viewDidLoad();
}

void JADownloadBodyViewController::viewDidLoad()
{
    jaListAttachedWindow = new JAListAttachedFilesWindow(m_client, this);
    connect(jaListAttachedWindow, &QDialog::finished, this, &JADownloadBodyViewController::sheetDidEnd);
    // The body starts usable: the shadow stays hidden until jaInvalidSession is called.
    jaValidSession();
}

void JADownloadBodyViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    shadow->setGeometry(rect());
}

void JADownloadBodyViewController::jaValidSession()
{
    shadow->hide();
    getAttachButton->setEnabled(true);
    issueKeyTextField->setEnabled(true);
}

void JADownloadBodyViewController::jaInvalidSession()
{
    shadow->setGeometry(rect());
    shadow->show();
    shadow->raise();
    getAttachButton->setEnabled(false);
    issueKeyTextField->setEnabled(false);
}

QList<JADownloadBodyViewController::Attachment>
JADownloadBodyViewController::filteredAttachments(const QList<Attachment> &attachments)
{
    QList<Attachment> kept;
    for (const Attachment &attachment : attachments) {
        // suffix() is the text after the last dot and the comparison is case-sensitive. So
        // "a.b.vornic" stays, while "a.VORNIC", "a.vornicpacket" and null entries are dropped.
        if (attachment && QFileInfo(attachment->name()).suffix() == QLatin1String("vornic"))
            kept.append(attachment);
    }
    return kept;
}

QList<JADownloadBodyViewController::Attachment> JADownloadBodyViewController::sortedByDateDescending(QList<Attachment> attachments)
{
    std::stable_sort(attachments.begin(), attachments.end(), [](const Attachment &a, const Attachment &b) {
        // When either date is missing, a comes first only if it has a date and b has none. Two
        // undated attachments compare equal, and stable_sort keeps their order.
        if (!a->date() || !b->date())
            return a->date().has_value() && !b->date().has_value();
        return *a->date() > *b->date();
    });
    return attachments;
}

void JADownloadBodyViewController::getAttachAction()
{
    // Both the button and Return in the field end here, so the disabled state set by
    // jaInvalidSession is checked again.
    if (!getAttachButton->isEnabled())
        return;
    errorLabel->clear();
    // Each look-up gets a new number. The callback compares it with m_lookUp, so a late answer for
    // an older key is dropped.
    const quint64 lookUp = ++m_lookUp;
    // Lets the callback notice that the body was destroyed before the reply arrived.
    QPointer<JADownloadBodyViewController> self(this);
    m_client->getIssueObject(issueKeyTextField->text(),
                             [self, lookUp](std::shared_ptr<JAIssueObject> issue, const JAErrorOpt &error) {
                                 // Only the newest look-up shows its answer.
                                 if (!self || lookUp != self->m_lookUp)
                                     return;
                                 if (!issue) {
                                     self->errorLabel->setText(
                                         error ? error->description()
                                               : QStringLiteral("The Jira server sent no issue."));
                                     return;
                                 }
                                 JAListAttachedFilesWindow *list = self->jaListAttachedWindow;
                                 // Sorting first and then filtering keeps the newest-first order,
                                 // because the filter keeps its input order. For example, a dated
                                 // a.vornic, b.txt and an undated c.vornic become a.vornic then
                                 // c.vornic.
                                 list->attachments = filteredAttachments(sortedByDateDescending(issue->attachments()));
                                 list->beginSheet();
                                 // reload refreshes the rows even when the list has been shown
                                 // before and so would not load them again by itself.
                                 list->reload();
                             });
}

void JADownloadBodyViewController::sheetDidEnd()
{
    path = jaListAttachedWindow->path;
    // isDone is true when the list's most recently started download reported completion. Closing
    // the top-level window then ends the whole download dialog.
    m_pathIsComplete = jaListAttachedWindow->isDone;
    if (m_pathIsComplete)
        window()->close();
}

QString JADownloadBodyViewController::downloadedPath() const
{
    // Empty unless the last sheet ended with a completed download and the file still exists at
    // that path.
    if (!m_pathIsComplete || path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return path;
}

} // namespace tressok
