#pragma once
// The transfer pane's progress bar, drawn from two images: the empty bar stretched over the whole
// width, and the filled bar shown only up to the current fraction (clipped, never squeezed). The
// filled part can be dimmed, as after a failed transfer.
#include <QImage>
#include <QRectF>
#include <QWidget>

// Height of the drawn bar in points.
inline constexpr int kHeightImage = 7;

class PPAProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PPAProgressIndicator(QWidget *parent = nullptr);

    // Reads the two bar images.
    void awakeFromNib();

    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double maxValue);

    bool isTransparent() const { return m_isTransparent; }
    void setIsTransparent(bool transparent);

    QImage bg() const { return m_bg; }
    QImage runner() const { return m_runner; }

    // The bar within the bounds: one point in from the left, kHeightImage high, centred vertically.
    static QRectF barRect(const QRectF &bounds);
    // The filled part of the bar for a value and maximum; empty when the maximum gives no fraction.
    static QRectF filledRect(const QRectF &bar, double value, double maxValue);

    QSize sizeHint() const override { return {200, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0.0;
    double m_maxValue = 100.0;
    bool m_isTransparent = false;
    QImage m_bg;
    QImage m_runner;
};
