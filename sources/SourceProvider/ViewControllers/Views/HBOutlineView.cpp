/*
 * Adapts a pull-style data source to QTreeView through a private item model whose nodes are built
 * lazily. A node asks the data source for its children the first time the view asks for its rows,
 * and keeps them until the next reloadData. Row numbers are counted by walking indexBelow from the
 * first top-level index, so they follow only expanded parents and each row lookup is linear. Row
 * views and cell widgets are made for a parent's rows when it expands. The view paints the
 * selection through those row views, and any selection change is first put to the data source,
 * which may replace it.
 */
#include "sources/SourceProvider/ViewControllers/Views/HBOutlineView.h"

#include "sources/Helpers/HBImages.h"
#include "sources/SourceProvider/ViewControllers/Views/HBTableRowView.h"

#include <QAbstractItemModel>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>
#include <functional>
#include <vector>

// One shown position of an item. The children are asked for when first needed.
struct HBOutlineView::Node {
    // The data source's object for this position; it may be nullptr if the data source returned
    // none, and such a node never gets children.
    void *item = nullptr;
    Node *parent = nullptr;
    // Position among its siblings, which indexOf needs to rebuild a QModelIndex from a bare node.
    int row = 0;
    // Set once the children have been asked for, even when the answer was none, so the data source
    // is asked at most once per node between resets.
    bool loaded = false;
    std::vector<std::unique_ptr<Node>> children;
    // Owned here, so the row view is destroyed with its node when reset clears the tree.
    std::unique_ptr<HBTableRowView> rowView;
};

class HBOutlineView::Model : public QAbstractItemModel {
public:
    explicit Model(QObject *parent)
        : QAbstractItemModel(parent)
    {
    }

    HBOutlineViewDataSource *dataSource = nullptr;

    // An invalid index stands for the hidden root, so this never returns nullptr; nodeOf below is
    // the variant that does.
    Node *node(const QModelIndex &index) const
    {
        return index.isValid() ? static_cast<Node *>(index.internalPointer()) : &m_root;
    }

    void reset()
    {
        // The nodes are freed between begin and end, so the view drops every index whose internal
        // pointer refers to them before they go.
        beginResetModel();
        m_root.children.clear();
        m_root.loaded = false;
        endResetModel();
    }

    // Everything asked for so far, parents before children.
    template <typename F> void forEachLoaded(F &&visit, Node *from = nullptr) const
    {
        // Only children already loaded are visited, so walking the tree never asks the data
        // source; the root itself is not visited.
        Node *start = from ? from : &m_root;
        for (const auto &child : start->children) {
            visit(child.get());
            forEachLoaded(visit, child.get());
        }
    }

    QModelIndex indexOf(Node *n) const { return n == &m_root ? QModelIndex() : createIndex(n->row, 0, n); }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        // Only column 0 exists, since columnCount is 1.
        if (column != 0 || row < 0)
            return {};
        Node *p = node(parent);
        // Asking for any child index triggers the lazy load of its parent.
        load(p);
        if (row >= static_cast<int>(p->children.size()))
            return {};
        return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
    }

    QModelIndex parent(const QModelIndex &child) const override
    {
        if (!child.isValid())
            return {};
        return indexOf(node(child)->parent);
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Only column-0 indexes have rows.
        if (parent.column() > 0)
            return 0;
        Node *p = node(parent);
        load(p);
        return static_cast<int>(p->children.size());
    }

    int columnCount(const QModelIndex & = {}) const override { return 1; }

    bool hasChildren(const QModelIndex &parent = {}) const override
    {
        Node *p = node(parent);
        // The root always reports children so the view asks for the top level even before it is
        // loaded.
        if (p == &m_root)
            return true;
        // A triangle needs both: an expandable item with zero children reports none. For example,
        // an expandable empty folder gets no disclosure image. The rowCount call loads the
        // children to find out.
        return p->item && dataSource && dataSource->outlineViewIsItemExpandable(p->item) && rowCount(parent) > 0;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        Node *n = node(index);
        if (!index.isValid() || !n->item || !dataSource)
            return {};
        if (role == Qt::DisplayRole)
            return dataSource->outlineViewObjectValueForItem(n->item);
        // Width 0 here; the delegate passes this size on, so only the height matters. With uniform
        // row heights the view takes one row's hint for all rows.
        if (role == Qt::SizeHintRole)
            return QSize(0, dataSource->outlineViewHeightOfRowByItem(n->item));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // The top level is asked with no item; a position without an item has no children.
    void load(Node *n) const
    {
        if (n->loaded)
            return;
        n->loaded = true;
        // The root is asked with a nullptr item; any other node without an item is marked loaded
        // but stays childless.
        if (!dataSource || (n != &m_root && !n->item))
            return;
        // A negative count from the data source is treated as zero.
        const int count = std::max(0, dataSource->outlineViewNumberOfChildrenOfItem(n->item));
        n->children.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            auto child = std::make_unique<Node>();
            child->item = dataSource->outlineViewChildOfItem(i, n->item);
            child->parent = n;
            child->row = i;
            n->children.push_back(std::move(child));
        }
    }

    // Mutable because the const model overrides load children into it.
    mutable Node m_root;
};

namespace {

// Cells are widgets of their own: the rows paint nothing but their selection.
class HBEmptyCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
    // Returns the model's SizeHintRole value, which is the data source's row height.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return index.data(Qt::SizeHintRole).toSize();
    }
};

} // namespace

HBOutlineView::HBOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    // The model is parented to the view, so it is destroyed with it.
    m_model = new Model(this);
    setModel(m_model);
    // Owned by the view through its parent; its empty paint leaves rows blank for the cell widgets
    // and row views.
    setItemDelegate(new HBEmptyCellDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    // Kept off so a double click only emits doubleAction and does not also toggle the row.
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // drawBranches centres its triangle in a slot of this width.
    setIndentation(16);
    // The rows' own views paint the selection; the style's highlight stays invisible.
    QPalette palette = this->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
    setPalette(palette);
    // Each expansion builds the row views and cells of the newly shown children.
    connect(this, &QTreeView::expanded, this, &HBOutlineView::makeRowViews);
}

HBOutlineView::~HBOutlineView() = default;

void HBOutlineView::setDataSource(HBOutlineViewDataSource *dataSource)
{
    // A nullptr data source leaves an empty tree, because load then gives no children.
    m_model->dataSource = dataSource;
    reloadData();
}

void HBOutlineView::reloadData()
{
    // Expansion and selection are kept for the items that come back.
    QList<void *> expandedItems;
    // Only nodes loaded before the reset can be expanded, so the walk never asks the data source.
    m_model->forEachLoaded([&](Node *n) {
        if (n->item && isExpanded(m_model->indexOf(n)))
            expandedItems.append(n->item);
    });
    // Read before the reset frees the nodes, since itemAtRow needs the old tree.
    const int selected = selectedRow();
    void *selectedItem = selected >= 0 ? itemAtRow(selected) : nullptr;

    m_applyingSelection = true; // the reset clears the selection without a change by the user
    m_model->reset();
    m_applyingSelection = false;
    // The top level needs its row views made here, because only expansions trigger makeRowViews.
    makeRowViews(QModelIndex());

    // Items are matched by pointer, so an item shown at two positions is re-expanded at both.
    const QSet<void *> toExpand(expandedItems.cbegin(), expandedItems.cend());
    if (!toExpand.isEmpty()) {
        std::function<void(const QModelIndex &)> restore = [&](const QModelIndex &parent) {
            const int count = m_model->rowCount(parent);
            for (int row = 0; row < count; ++row) {
                const QModelIndex index = m_model->index(row, 0, parent);
                if (toExpand.contains(nodeOf(index)->item)) {
                    // Expanding emits expanded, which makes the row views for the children before
                    // restore descends into them.
                    expand(index);
                    restore(index);
                }
            }
        };
        restore(QModelIndex());
    }
    // Unlike the reset, this reselection goes through selectionChanged and so through the data
    // source's approval.
    if (selectedItem) {
        const int rows = numberOfRows();
        for (int row = 0; row < rows; ++row) {
            // The first row holding the item wins when it appears more than once.
            if (itemAtRow(row) == selectedItem) {
                selectRow(row);
                break;
            }
        }
    }
}

int HBOutlineView::numberOfRows() const
{
    int rows = 0;
    for (QModelIndex index = m_model->index(0, 0); index.isValid(); index = indexBelow(index))
        ++rows;
    return rows;
}

QModelIndex HBOutlineView::indexOfRow(int row) const
{
    if (row < 0)
        return {};
    // indexBelow skips children of collapsed parents. For example, with A expanded over a1, then
    // B, rows are A=0, a1=1, B=2. A row past the end yields an invalid index.
    QModelIndex index = m_model->index(0, 0);
    for (int i = 0; i < row && index.isValid(); ++i)
        index = indexBelow(index);
    return index;
}

int HBOutlineView::rowOfIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    int row = 0;
    for (QModelIndex i = m_model->index(0, 0); i.isValid(); i = indexBelow(i), ++row) {
        if (i == index)
            return row;
    }
    return -1;
}

HBOutlineView::Node *HBOutlineView::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? m_model->node(index) : nullptr;
}

QList<int> HBOutlineView::selectedRowIndexes() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    // A selected item under a collapsed parent has no row; rowOfIndex gives -1 for it and it is
    // left out.
    const QModelIndexList indexes = selectionModel()->selectedRows();
    for (const QModelIndex &index : indexes) {
        const int row = rowOfIndex(index);
        if (row >= 0)
            rows.append(row);
    }
    // Sorted ascending, as the data source's selection call expects.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int HBOutlineView::selectedRow() const
{
    const QList<int> rows = selectedRowIndexes();
    return rows.isEmpty() ? -1 : rows.first();
}

void HBOutlineView::selectRow(int row)
{
    const QModelIndex index = indexOfRow(row);
    // A negative or out-of-range row clears the selection instead.
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clearSelection();
}

void *HBOutlineView::itemAtRow(int row) const
{
    Node *n = nodeOf(indexOfRow(row));
    return n ? n->item : nullptr;
}

void HBOutlineView::expandRow(int row, bool expandChildren)
{
    const QModelIndex index = indexOfRow(row);
    if (!index.isValid())
        return;
    if (expandChildren)
        expandRecursively(index);
    else
        expand(index);
}

bool HBOutlineView::isRowExpanded(int row) const
{
    return isExpanded(indexOfRow(row));
}

QWidget *HBOutlineView::viewAtRow(int row, bool makeIfNecessary)
{
    const QModelIndex index = indexOfRow(row);
    if (!index.isValid())
        return nullptr;
    // makeRowView also makes the row view if the node lacks one.
    if (!indexWidget(index) && makeIfNecessary)
        makeRowView(index);
    return indexWidget(index);
}

HBTableRowView *HBOutlineView::rowViewAtRow(int row) const
{
    Node *n = nodeOf(indexOfRow(row));
    return n ? n->rowView.get() : nullptr;
}

QList<std::pair<QWidget *, void *>> HBOutlineView::availableCells() const
{
    QList<std::pair<QWidget *, void *>> cells;
    m_model->forEachLoaded([&](Node *n) {
        // Cells below collapsed rows still have index widgets, so they are listed too.
        if (QWidget *cell = indexWidget(m_model->indexOf(n)))
            cells.append({cell, n->item});
    });
    return cells;
}

QRect HBOutlineView::rectOfRow(int row) const
{
    const QRect cell = visualRect(indexOfRow(row));
    // Widened to the whole viewport, because the cell's rectangle starts after the row's
    // indentation.
    return cell.isValid() ? QRect(0, cell.y(), viewport()->width(), cell.height()) : QRect();
}

// Row views and cells for the rows that a parent shows.
void HBOutlineView::makeRowViews(const QModelIndex &parent)
{
    const int count = m_model->rowCount(parent);
    for (int row = 0; row < count; ++row)
        makeRowView(m_model->index(row, 0, parent));
}

void HBOutlineView::makeRowView(const QModelIndex &index)
{
    Node *n = nodeOf(index);
    HBOutlineViewDataSource *dataSource = m_model->dataSource;
    if (!n || !dataSource)
        return;
    // Each node asks for its row view once; a nullptr answer is asked again on the next call.
    if (!n->rowView) {
        n->rowView.reset(dataSource->outlineViewRowViewForItem(n->item));
        // The row number passed is the shown row counted from the top, found by a linear walk.
        if (n->rowView)
            dataSource->outlineViewDidAddRowView(n->rowView.get(), rowOfIndex(index));
    }
    if (!indexWidget(index)) {
        // setIndexWidget gives ownership of the cell to the view.
        if (QWidget *cell = dataSource->outlineViewViewForItem(n->item))
            setIndexWidget(index, cell);
    }
}

void HBOutlineView::takeBundle() const
{
    if (m_bundleTaken)
        return;
    // Set before loading, so an image that fails to load is not looked up again; drawBranches then
    // draws nothing.
    m_bundleTaken = true;
    m_disclosureClosed = HBImages::imageForResource(QStringLiteral("HBDisclosure_close"));
    m_disclosureOpen = HBImages::imageForResource(QStringLiteral("HBDisclosure_open"));
}

QPixmap HBOutlineView::disclosureImage(bool open) const
{
    takeBundle();
    return open ? m_disclosureOpen : m_disclosureClosed;
}

void HBOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Node *n = nodeOf(index);
    // Painted before the base class draws the row, so branches and cell widgets end up on top. The
    // full-width rectangle also covers the indentation.
    if (n && n->rowView && selectionModel() && selectionModel()->isSelected(index))
        n->rowView->drawSelectionInRect(*painter, QRect(0, option.rect.y(), viewport()->width(), option.rect.height()));
    QTreeView::drawRow(painter, option, index);
}

// The loader's triangles in place of the style's branch lines and arrows.
void HBOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    if (!m_model->hasChildren(index))
        return;
    const QPixmap image = disclosureImage(isExpanded(index));
    if (image.isNull())
        return;
    // The triangle is at most 12 pixels square, smaller only in rows shorter than that.
    const int side = std::min(12, rect.height());
    // The last indentation-wide strip of the branch area, the one next to the cell.
    const QRect slot(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    // Centred in the slot: with indentation 16 and a 24-pixel row, side 12 gives offsets of 2 and
    // 6.
    const QRect target(slot.x() + (slot.width() - side) / 2, slot.y() + (slot.height() - side) / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, image);
    painter->restore();
}

void HBOutlineView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    // The row views paint the selection, so the whole viewport is repainted to remove the old
    // highlight.
    viewport()->update();
    // Changes made by reloadData or by this method itself are not put to the data source again,
    // which prevents recursion.
    if (m_applyingSelection || !m_model->dataSource)
        return;
    const QList<int> proposed = selectedRowIndexes();
    const QList<int> accepted = m_model->dataSource->outlineViewSelectionIndexesForProposedSelection(proposed);
    if (accepted == proposed)
        return;
    m_applyingSelection = true;
    // Only the first accepted row is applied, and an empty answer clears the selection.
    selectRow(accepted.isEmpty() ? -1 : accepted.first());
    m_applyingSelection = false;
}

void HBOutlineView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeView::mouseDoubleClickEvent(event);
    // Emitted after the base class has handled the click, so the selection already reflects the
    // clicked row.
    if (event->button() == Qt::LeftButton)
        emit doubleAction();
}
