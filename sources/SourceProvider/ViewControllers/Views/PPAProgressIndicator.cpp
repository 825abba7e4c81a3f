/*
 * Draws the bar images read at construction. The empty bar fills barRect, and the filled image is
 * drawn over the same rectangle but clipped to filledRect, so it is cut off rather than scaled.
 */
#include "sources/SourceProvider/ViewControllers/Views/PPAProgressIndicator.h"

#include "sources/Helpers/HBImages.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr double kTransparentOpacity = 0.4;
}

PPAProgressIndicator::PPAProgressIndicator(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Called here so the images are ready before the first paint.
    awakeFromNib();
}

void PPAProgressIndicator::awakeFromNib()
{
    m_bg = HBImages::imageForResource(QStringLiteral("Progress Bar Background")).toImage();
    m_runner = HBImages::imageForResource(QStringLiteral("Progress Bar")).toImage();
}

void PPAProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void PPAProgressIndicator::setMaxValue(double maxValue)
{
    m_maxValue = maxValue;
    update();
}

void PPAProgressIndicator::setIsTransparent(bool transparent)
{
    m_isTransparent = transparent;
    update();
}

QRectF PPAProgressIndicator::barRect(const QRectF &bounds)
{
    // The widget's height is rounded before halving. In a 20-high widget, (20 − 7) / 2 gives y
    // 6.5.
    const double y = std::round(bounds.height() - kHeightImage) / 2.0;
    // Starts one point in from the left, so a 200-wide widget gets a bar 199 wide.
    return {1.0, y, bounds.width() - 1.0, static_cast<double>(kHeightImage)};
}

// A transfer that reported no total size (maximum 0 or less) shows an empty bar; a value beyond the
// maximum shows a full one.
QRectF PPAProgressIndicator::filledRect(const QRectF &bar, double value, double maxValue)
{
    QRectF filled = bar;
    // The negated comparisons also send a NaN maximum or value to the empty bar.
    if (!(maxValue > 0.0) || !std::isfinite(maxValue) || !(value > 0.0)) {
        filled.setWidth(0.0);
        return filled;
    }
    const double fraction = std::min(value / maxValue, 1.0);
    // Floored to whole points: value 50 of 100 on a 199-wide bar fills 99.
    filled.setWidth(std::floor(bar.width() * fraction));
    return filled;
}

void PPAProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bar = barRect(rect());
    painter.drawImage(bar, m_bg);
    const QRectF filled = filledRect(bar, m_value, m_maxValue);
    if (filled.width() <= 0.0)
        return;
    QPainterPath clip;
    clip.addRect(filled);
    painter.setClipPath(clip);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(m_isTransparent ? kTransparentOpacity : 1.0);
    // The runner is drawn over the full bar and the clip shows only the filled part;
    // kTransparentOpacity dims it to 0.4.
    painter.drawImage(bar, m_runner, QRectF(m_runner.rect()));
}
