#pragma once
// The cloud browser's outline: a tree of rows whose items, cells and row views come from a data
// source, the way a view-based outline asks its owner. Items are the owner's own objects, passed
// through untouched; the outline keeps one position per row, so an item that the tree holds in two
// places is shown in both. Rows count from the top of what is shown (expanded parents only).
//
// Cells are real widgets laid over their rows; the selection is painted by each row's
// HBTableRowView, and expandable rows show the loader's own disclosure triangles.
#include <QPixmap>
#include <QString>
#include <QTreeView>

#include <memory>

class HBTableRowView;

class HBOutlineViewDataSource {
public:
    virtual ~HBOutlineViewDataSource() = default;
    // item == nullptr asks about the top level.
    virtual int outlineViewNumberOfChildrenOfItem(void *item) = 0;
    virtual bool outlineViewIsItemExpandable(void *item) = 0;
    virtual void *outlineViewChildOfItem(int index, void *item) = 0;
    // The cell of an item; nullptr for none. The outline takes ownership.
    virtual QWidget *outlineViewViewForItem(void *item) = 0;
    virtual QString outlineViewObjectValueForItem(void *item) = 0;
    virtual int outlineViewHeightOfRowByItem(void *item) = 0;
    // The row view of an item; nullptr for a plain row. The outline takes ownership.
    virtual HBTableRowView *outlineViewRowViewForItem(void *item) = 0;
    virtual void outlineViewDidAddRowView(HBTableRowView *rowView, int row) = 0;
    // Rows of the new selection, ascending; returns the rows to select (the same to accept).
    virtual QList<int> outlineViewSelectionIndexesForProposedSelection(const QList<int> &proposed) = 0;
};

class HBOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit HBOutlineView(QWidget *parent = nullptr);
    ~HBOutlineView() override;

    void setDataSource(HBOutlineViewDataSource *dataSource);

    // Asks the data source for everything again. Items that are shown again stay expanded and
    // selected as they were.
    void reloadData();

    int numberOfRows() const;
    // -1 when nothing is selected.
    int selectedRow() const;
    QList<int> selectedRowIndexes() const;
    void selectRow(int row);
    void *itemAtRow(int row) const;
    // Expands the item in that row; with expandChildren its folders below too.
    void expandRow(int row, bool expandChildren = false);
    bool isRowExpanded(int row) const;

    // The cell of a row, made on request when makeIfNecessary is set; nullptr when there is none.
    QWidget *viewAtRow(int row, bool makeIfNecessary);
    // The row view of a row; nullptr before the row was shown.
    HBTableRowView *rowViewAtRow(int row) const;
    // The row's rectangle in the viewport.
    QRect rectOfRow(int row) const;

    // The cells made so far (shown or below a collapsed row), with their items.
    QList<std::pair<QWidget *, void *>> availableCells() const;
    // The disclosure triangle: the closed image, or the alternate (open) one.
    QPixmap disclosureImage(bool open) const;

signals:
    // A double click on a row.
    void doubleAction();

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    class Model;
    struct Node;
    QModelIndex indexOfRow(int row) const;
    int rowOfIndex(const QModelIndex &index) const;
    Node *nodeOf(const QModelIndex &index) const;
    void makeRowViews(const QModelIndex &parent);
    void makeRowView(const QModelIndex &index);
    void takeBundle() const;

    Model *m_model = nullptr;
    // Images are read once, on first use.
    mutable bool m_bundleTaken = false;
    mutable QPixmap m_disclosureClosed;
    mutable QPixmap m_disclosureOpen;
    bool m_applyingSelection = false;
};
