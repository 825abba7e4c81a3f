/*
 * Takes its selection colours from the application palette when constructed, and fills a given
 * rectangle with the emphasised colour unless highlighting is switched off.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBTableRowView.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

HBTableRowView::HBTableRowView()
{
    // The palette is read only here, so a row made earlier keeps its colours after the palette
    // changes.
    const QPalette palette = QGuiApplication::palette();
    m_selectedBackgroundColor = palette.color(QPalette::Active, QPalette::Highlight);
    m_selectedUnemphasizedBackgroundColor = palette.color(QPalette::Inactive, QPalette::Highlight);
    setEmphasized(true);
}

void HBTableRowView::setEmphasized(bool)
{
    m_emphasized = true;
}

void HBTableRowView::drawSelectionInRect(QPainter &painter, const QRect &dirtyRect) const
{
    if (m_highlightStyle == SelectionHighlightStyle::None)
        return;
    painter.fillRect(dirtyRect, m_emphasized ? m_selectedBackgroundColor : m_selectedUnemphasizedBackgroundColor);
}
