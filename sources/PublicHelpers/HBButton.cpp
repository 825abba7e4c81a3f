/*
 * Paints a custom button. Each setter stores its image or colour and schedules a repaint.
 * paintEvent picks the alternate image and title colour while the button is down or checked. The
 * size hint follows the image's device-independent size, or the text plus padding when there is no
 * image, so only setImage also calls updateGeometry.
 */
#include "sources/PublicHelpers/HBButton.h"

#include <QPainter>

HBButton::HBButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // StrongFocus lets both tab and click give focus, which paintEvent shows as a rounded outline.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void HBButton::setImage(const QPixmap &image)
{
    m_image = image;
    updateGeometry();
    update();
}

void HBButton::setAlternateImage(const QPixmap &image)
{
    m_alternateImage = image;
    update();
}

void HBButton::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    update();
}

void HBButton::setAlternateTitleColor(const QColor &color)
{
    m_alternateTitleColor = color;
    update();
}

void HBButton::setTitleShadowColor(const QColor &color)
{
    m_titleShadowColor = color;
    update();
}

void HBButton::setTitleAlignment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
    update();
}

QSize HBButton::sizeHint() const
{
    if (!m_image.isNull())
        return m_image.deviceIndependentSize().toSize();
    const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
    // A 60x16 text, for example, gives an 84x28 hint.
    return textSize + QSize(24, 12);
}

void HBButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool alternate = isDown() || isChecked();
    // A pressed or checked button without an alternate image keeps drawing the normal image.
    const QPixmap &background = alternate && !m_alternateImage.isNull() ? m_alternateImage : m_image;
    if (!background.isNull())
        painter.drawPixmap(rect(), background);

    QColor color = alternate ? m_alternateTitleColor : m_titleColor;
    // An invalid colour, such as one never set, falls back to the palette.
    if (!color.isValid())
        color = palette().color(QPalette::ButtonText);
    // A title under an icon keeps clear of the bottom edge; a plain title sits in the middle.
    const QRect textRect = (m_titleAlignment & Qt::AlignBottom) ? rect().adjusted(6, 4, -6, -10) : rect();
    // A fully transparent shadow is skipped rather than drawn invisibly; TitleColorr uses this to
    // hide the shadow.
    if (m_titleShadowColor.isValid() && m_titleShadowColor.alpha() > 0) {
        painter.setPen(m_titleShadowColor);
        painter.drawText(textRect.translated(0, 1), static_cast<int>(m_titleAlignment), text());
    }
    painter.setPen(color);
    painter.drawText(textRect, static_cast<int>(m_titleAlignment), text());

    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 120), 1));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is inset by 1.5 so the 1-pixel pen lies wholly inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
}
