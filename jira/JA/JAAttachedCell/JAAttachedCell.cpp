/*
 * A widget cell showing one attachment: its name in bold across the top row, its size and date in
 * grey below, and a Download button spanning both rows on the right. setAttachment fills the
 * labels through sizeText and dateText.
 */
#include "jira/JA/JAAttachedCell/JAAttachedCell.h"

#include "platform/DateFormat.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace tressok {

JAAttachedCell::JAAttachedCell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("jaAttachedCell"));
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    // Plain text, so a name holding markup is shown as written rather than rendered.
    titleLabel->setTextFormat(Qt::PlainText);
    sizeLabel = new QLabel(this);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    dateLabel = new QLabel(this);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    for (QLabel *label : {sizeLabel, dateLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0x6b, 0x77, 0x8c));
        label->setPalette(palette);
    }
    downloadButton = new QPushButton(QStringLiteral("Download"), this);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setAutoDefault(false);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setVerticalSpacing(2);
    grid->addWidget(titleLabel, 0, 0, 1, 2);
    grid->addWidget(sizeLabel, 1, 0);
    grid->addWidget(dateLabel, 1, 1);
    grid->addWidget(downloadButton, 0, 2, 2, 1, Qt::AlignVCenter);
    // Only the date column stretches, keeping the size label narrow and the button at the right
    // edge.
    grid->setColumnStretch(1, 1);
}

void JAAttachedCell::setAttachment(const std::shared_ptr<const JAAttachmentObject> &attachment)
{
    attachmetn = attachment;
    // A null attachment empties all three labels, so a reused cell shows nothing stale.
    titleLabel->setText(attachment ? attachment->name() : QString());
    sizeLabel->setText(attachment ? sizeText(attachment->size()) : QString());
    dateLabel->setText(attachment ? dateText(attachment->date()) : QString());
}

QString JAAttachedCell::sizeText(quint64 bytes)
{
    // Divides by 1024 twice and keeps two decimals: 1572864 bytes gives "1.50 MB".
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1024.0 / 1024.0, 0, 'f', 2);
}

QString JAAttachedCell::dateText(const std::optional<QDateTime> &date)
{
    if (!date)
        return {};
    return zk::platform::mediumDateTimeText(*date);
}

} // namespace tressok
