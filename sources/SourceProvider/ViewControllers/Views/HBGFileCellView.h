#pragma once
// The outline cell of one node of a cloud file tree: the node's icon and name. Folders read in the
// loader's light blue until selected; documents read white and are dimmed in save mode, where the
// target is a folder.
#include <QColor>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

// Node type codes of the cloud file trees.
inline constexpr quint64 kCloudFileTypeFolder = 0;
inline constexpr quint64 kCloudFileTypeDimmedFolder = 1;
inline constexpr quint64 kCloudFileTypeDocument = 2;

class HBGFileCellView : public QWidget {
    Q_OBJECT
public:
    explicit HBGFileCellView(QWidget *parent = nullptr);

    // Icon, title colour and opacity for the node type; a document is dimmed in save mode (load type 1).
    void configureWithFileName(const QString &name, quint64 type, quint64 loadType);
    // White for a selected folder, light blue otherwise.
    void setSelectedLabel(bool selected);

    QLabel *titleField() const { return m_titleField; }
    QLabel *iconImageView() const { return m_iconImageView; }
    // The title's text colour; invalid when the type gave none.
    QColor titleColor() const;
    // The opacity of icon and title.
    qreal contentOpacity() const;

private:
    void setTitleColor(const QColor &color);

    QLabel *m_iconImageView = nullptr;
    QLabel *m_titleField = nullptr;
    QGraphicsOpacityEffect *m_iconOpacity = nullptr;
    QGraphicsOpacityEffect *m_titleOpacity = nullptr;
    QColor m_titleColor;
};
