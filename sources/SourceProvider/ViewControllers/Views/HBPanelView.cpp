/*
 * Paints HBPanelView as one antialiased rounded rectangle from its stored colours and border.
 * HBSpinner advances a step counter on a widget timer, and its paint reads that counter to pick
 * each spoke's brightness.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBPanelView.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

HBPanelView::HBPanelView(QWidget *parent)
    : QWidget(parent)
{
}

void HBPanelView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void HBPanelView::setBorder(const QColor &color, qreal width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void HBPanelView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void HBPanelView::paintEvent(QPaintEvent *)
{
    // Nothing is drawn when there is neither a valid background nor a visible border.
    if (!m_backgroundColor.isValid() && !(m_borderColor.isValid() && m_borderWidth > 0))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the path, so insetting by half its width keeps the stroke inside the
    // widget; a 2-pixel border is inset by 1.
    const qreal inset = m_borderWidth / 2.0;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setBrush(m_backgroundColor.isValid() ? QBrush(m_backgroundColor) : QBrush(Qt::NoBrush));
    painter.setPen(m_borderColor.isValid() && m_borderWidth > 0 ? QPen(m_borderColor, m_borderWidth) : QPen(Qt::NoPen));
    painter.drawRoundedRect(shape, m_cornerRadius, m_cornerRadius);
}

HBSpinner::HBSpinner(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HBSpinner::startAnimation()
{
    // A running timer is kept, so calling start twice does not add a second timer.
    if (!m_timer)
        m_timer = startTimer(80);
    update();
}

void HBSpinner::stopAnimation()
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    update();
}

void HBSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void HBSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // The counter steps through the twelve spokes, one every 80 milliseconds.
    m_step = (m_step + 1) % 12;
    update();
}

void HBSpinner::paintEvent(QPaintEvent *)
{
    if (!m_timer)
        return; // a stopped indicator hides itself
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor spoke = m_color;
        // Opacity runs from 0.15 at spoke m_step up to 1.0 at spoke m_step − 1, so the bright end
        // moves round as the step grows.
        spoke.setAlphaF(static_cast<float>(0.15 + 0.85 * ((i + 12 - m_step) % 12) / 11.0));
        painter.setPen(QPen(spoke, side / 12.0, Qt::SolidLine, Qt::RoundCap));
        // Spokes are 30 degrees apart and reach from 22% to 42% of the shorter side out from the
        // centre.
        const qreal angle = (i * 30.0) * M_PI / 180.0;
        painter.drawLine(QPointF(std::cos(angle) * side * 0.22, std::sin(angle) * side * 0.22),
                         QPointF(std::cos(angle) * side * 0.42, std::sin(angle) * side * 0.42));
    }
}
