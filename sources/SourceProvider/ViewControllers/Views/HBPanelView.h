#pragma once
// A plain panel of the cloud panes: an optional background colour, an optional border and rounded
// corners (the translucent loading and error panels, the create-folder panel, the outline's frame).
#include <QColor>
#include <QWidget>

class HBPanelView : public QWidget {
    Q_OBJECT
public:
    explicit HBPanelView(QWidget *parent = nullptr);

    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBorder(const QColor &color, qreal width);
    QColor borderColor() const { return m_borderColor; }
    qreal borderWidth() const { return m_borderWidth; }
    void setCornerRadius(qreal radius);
    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_backgroundColor;
    QColor m_borderColor;
    qreal m_borderWidth = 0.0;
    qreal m_cornerRadius = 0.0;
};

// A spinning progress indicator: twelve spokes, the brightest one going round while it runs.
class HBSpinner : public QWidget {
    Q_OBJECT
public:
    explicit HBSpinner(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_timer != 0; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QColor m_color = Qt::gray;
    int m_timer = 0;
    int m_step = 0;
};
