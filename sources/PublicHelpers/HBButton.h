#pragma once
// The loader's image button: a background image that is swapped for its alternate image while the
// button is pressed or on, and a title drawn in its own colour, with an alternate title colour for
// the pressed state and an optional title shadow.
#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class HBButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HBButton(QWidget *parent = nullptr);

    void setImage(const QPixmap &image);
    void setAlternateImage(const QPixmap &image);
    QPixmap image() const { return m_image; }
    QPixmap alternateImage() const { return m_alternateImage; }

    // Invalid colours fall back to the palette's button text.
    void setTitleColor(const QColor &color);
    void setAlternateTitleColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }
    QColor alternateTitleColor() const { return m_alternateTitleColor; }

    // The shadow drawn one pixel under the title; an invalid colour draws none.
    void setTitleShadowColor(const QColor &color);
    QColor titleShadowColor() const { return m_titleShadowColor; }

    void setTitleAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_image;
    QPixmap m_alternateImage;
    QColor m_titleColor;
    QColor m_alternateTitleColor;
    QColor m_titleShadowColor;
    Qt::Alignment m_titleAlignment = Qt::AlignCenter;
};
