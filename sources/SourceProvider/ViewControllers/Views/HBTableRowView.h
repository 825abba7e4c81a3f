#pragma once
// An outline row that paints its selection in colours of its owner's choice. It always counts as
// emphasised, so the selection keeps its colour while the outline is not focused.
#include <QColor>
#include <QRect>

class QPainter;

class HBTableRowView {
public:
    enum class SelectionHighlightStyle { None, Regular };

    // Selection colours start as the platform's selected-item colours (focused and not focused).
    HBTableRowView();

    QColor selectedBackgroundColor() const { return m_selectedBackgroundColor; }
    void setSelectedBackgroundColor(const QColor &color) { m_selectedBackgroundColor = color; }
    QColor selectedUnemphasizedBackgroundColor() const { return m_selectedUnemphasizedBackgroundColor; }
    void setSelectedUnemphasizedBackgroundColor(const QColor &color) { m_selectedUnemphasizedBackgroundColor = color; }

    // Whatever it is given, the row stays emphasised.
    void setEmphasized(bool emphasized);
    bool isEmphasized() const { return m_emphasized; }

    SelectionHighlightStyle selectionHighlightStyle() const { return m_highlightStyle; }
    void setSelectionHighlightStyle(SelectionHighlightStyle style) { m_highlightStyle = style; }

    // Fills the dirty rectangle with the selection colour (nothing when highlighting is off).
    void drawSelectionInRect(QPainter &painter, const QRect &dirtyRect) const;

private:
    QColor m_selectedBackgroundColor;
    QColor m_selectedUnemphasizedBackgroundColor;
    bool m_emphasized = false;
    SelectionHighlightStyle m_highlightStyle = SelectionHighlightStyle::Regular;
};
