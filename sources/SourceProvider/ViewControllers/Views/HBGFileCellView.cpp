/*
 * Draws a row cell of the cloud outline with an icon and a title, both taken from the entry's name
 * and type. Folders get a light blue title and documents a white one. Dimming is done with opacity
 * effects on the icon and the title, and these are active only below full opacity. Selection
 * changes only the title colour, through the label's palette.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBGFileCellView.h"

#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBHex.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace {

constexpr int kIconSize = 18;
// The opacity of dimmed folders, and of documents when loadType is 1.
constexpr qreal kDimmedOpacity = 0.3;
// The hex colour given to folder titles, also used by setSelectedLabel for rows that are not
// selected.
const QString kFolderTitleHex = QStringLiteral("A7C3E3");

} // namespace

HBGFileCellView::HBGFileCellView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 4, 0);
    layout->setSpacing(6);
    m_iconImageView = new QLabel(this);
    m_iconImageView->setObjectName(QStringLiteral("iconImageView"));
    m_iconImageView->setFixedSize(kIconSize, kIconSize);
    m_iconImageView->setScaledContents(true);
    m_titleField = new QLabel(this);
    m_titleField->setObjectName(QStringLiteral("titleField"));
    m_titleField->setTextFormat(Qt::PlainText); // names come from the cloud
    m_titleField->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Inside an outline the inherited background role would make the text role Text; the title
    // keeps its own colour role wherever it sits.
    m_titleField->setForegroundRole(QPalette::WindowText);
    layout->addWidget(m_iconImageView);
    layout->addWidget(m_titleField, 1);
    m_iconOpacity = new QGraphicsOpacityEffect(m_iconImageView);
    m_iconOpacity->setOpacity(1.0);
    m_iconImageView->setGraphicsEffect(m_iconOpacity);
    m_titleOpacity = new QGraphicsOpacityEffect(m_titleField);
    m_titleOpacity->setOpacity(1.0);
    m_titleField->setGraphicsEffect(m_titleOpacity);
    // Clicks belong to the outline row under the cell.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// For example a dimmed folder gets "icon_folder", the folder colour and opacity 0.3. A document
// gets full opacity unless loadType is 1. Any other type gets no icon, an invalid colour and full
// opacity.
void HBGFileCellView::configureWithFileName(const QString &name, quint64 type, quint64 loadType)
{
    QString imageName;
    QColor color;
    qreal opacity = 1.0;
    switch (type) {
    case kCloudFileTypeFolder:
    case kCloudFileTypeDimmedFolder:
        imageName = QStringLiteral("icon_folder");
        color = HBHex::colorFromHexadecimalValue(kFolderTitleHex);
        opacity = type == kCloudFileTypeDimmedFolder ? kDimmedOpacity : 1.0;
        break;
    case kCloudFileTypeDocument:
        imageName = QStringLiteral("vornic_icns_512");
        color = Qt::white;
        opacity = loadType == 1 ? kDimmedOpacity : 1.0;
        break;
    default:
        break;
    }
    // An empty pixmap clears any icon left over from an earlier call.
    m_iconImageView->setPixmap(imageName.isEmpty() ? QPixmap() : HBImages::imageForResource(imageName));
    m_titleField->setText(name);
    m_iconOpacity->setOpacity(opacity);
    m_titleOpacity->setOpacity(opacity);
    // Fully opaque content is drawn directly, the way the label's palette asks.
    m_iconOpacity->setEnabled(opacity < 1.0);
    m_titleOpacity->setEnabled(opacity < 1.0);
    setTitleColor(color);
}

// Selected rows get a white title; all other rows get the folder title colour, whatever their
// type.
void HBGFileCellView::setSelectedLabel(bool selected)
{
    setTitleColor(selected ? QColor(Qt::white) : HBHex::colorFromHexadecimalValue(kFolderTitleHex));
}

QColor HBGFileCellView::titleColor() const
{
    return m_titleColor;
}

// The title's effect is read because configureWithFileName always gives the icon and the title the
// same opacity.
qreal HBGFileCellView::contentOpacity() const
{
    return m_titleOpacity->opacity();
}

void HBGFileCellView::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    QPalette palette = m_titleField->palette();
    // An invalid colour falls back to the cell's own window text colour, so the title then follows
    // the cell's palette.
    palette.setColor(QPalette::WindowText, color.isValid() ? color : QWidget::palette().color(QPalette::WindowText));
    m_titleField->setPalette(palette);
}
