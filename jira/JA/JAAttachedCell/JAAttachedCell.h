#pragma once
// One row of the attachment list: the attachment's name, size and creation time, and its download
// button. The button is bound to the row's attachment, so what the user pressed is what is fetched,
// whatever the list's order is by then.
#include "jira/JA/JAAttachmentObject/JAAttachmentObject.h"

#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;

namespace tressok {

class JAAttachedCell : public QWidget {
    Q_OBJECT
public:
    explicit JAAttachedCell(QWidget *parent = nullptr);

    QLabel *titleLabel = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *dateLabel = nullptr;
    QPushButton *downloadButton = nullptr;
    std::shared_ptr<const JAAttachmentObject> attachmetn;
    qint64 row = 0;

    // Fills the labels from the attachment.
    void setAttachment(const std::shared_ptr<const JAAttachmentObject> &attachment);

    // "%0.2f MB" of a byte count.
    static QString sizeText(quint64 bytes);
    // The creation time in the current locale, medium date and medium time, or nothing without one.
    static QString dateText(const std::optional<QDateTime> &date);
};

} // namespace tressok
