// The cloud browser's small views: outline cells, rows and outline, the image-drawn progress bar
// and the new-folder window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "sources/Helpers/HBImages.h"
#include "sources/SourceProvider/ViewControllers/Views/HBAddFolderWC.h"
#include "sources/SourceProvider/ViewControllers/Views/HBGFileCellView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBOutlineView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBTableRowView.h"
#include "sources/SourceProvider/ViewControllers/Views/PPAProgressIndicator.h"
#include "tests/support/TestSupport.h"

namespace {

// The cell title colour and the painted selection pixels are compared with these colours exactly.
const QColor kFolderBlue(0xA7, 0xC3, 0xE3);
const QColor kOrange(0xF9, 0x8B, 0x27);

TEST(CloudUICellTest, ConfigureByNodeTypeAndMode)
{
    struct Case {
        quint64 type;
        quint64 loadType;
        const char *icon; // nullptr: none
        QColor colour;
        qreal opacity;
    };
    // Type 0 is drawn with the folder icon, a blue title and full opacity in both load types. Type
    // 1 also uses the folder icon but at opacity 0.3. Type 2 uses the package icon with a white
    // title, dimmed to 0.3 for load type 1. Type 7 gets no icon at all.
    const Case cases[] = {
        {0, 0, "icon_folder", kFolderBlue, 1.0},      {0, 1, "icon_folder", kFolderBlue, 1.0},
        {1, 0, "icon_folder", kFolderBlue, 0.3},      {2, 0, "vornic_icns_512", Qt::white, 1.0},
        {2, 1, "vornic_icns_512", Qt::white, 0.3},    {7, 1, nullptr, QColor(), 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " load type " << c.loadType);
        HBGFileCellView cell;
        cell.configureWithFileName(QStringLiteral("Plan.vornic"), c.type, c.loadType);
        EXPECT_EQ(cell.titleField()->text(), QStringLiteral("Plan.vornic"));
        EXPECT_EQ(cell.titleColor(), c.colour);
        EXPECT_DOUBLE_EQ(cell.contentOpacity(), c.opacity);
        // The icon is compared pixel by pixel with the resource image. A null icon entry means the
        // label's pixmap must be null.
        const QImage icon = cell.iconImageView()->pixmap().toImage();
        if (c.icon)
            EXPECT_EQ(icon, HBImages::imageForResource(QString::fromLatin1(c.icon)).toImage());
        else
            EXPECT_TRUE(icon.isNull());
    }
}

TEST(CloudUICellTest, SelectedLabelTurnsAFolderTitleWhiteAndBack)
{
    HBGFileCellView cell;
    cell.configureWithFileName(QStringLiteral("Designs"), 0, 0);
    cell.setSelectedLabel(true);
    EXPECT_EQ(cell.titleColor(), QColor(Qt::white));
    EXPECT_EQ(cell.titleField()->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Deselecting restores the folder blue rather than leaving the title white.
    cell.setSelectedLabel(false);
    EXPECT_EQ(cell.titleColor(), kFolderBlue);
}

TEST(CloudUIRowViewTest, StaysEmphasisedAndPaintsTheSelectedColour)
{
    HBTableRowView row;
    // setEmphasized(false) has no effect, and the row still reports that it is emphasised.
    row.setEmphasized(false);
    EXPECT_TRUE(row.isEmphasized());
    row.setSelectedBackgroundColor(kOrange);
    row.setSelectedUnemphasizedBackgroundColor(Qt::blue);
    // The rectangle covers only the left half of the 20-pixel-wide image. The pixel at x 15 shows
    // that painting stays inside the rectangle, and the unemphasised blue never appears.
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        row.drawSelectionInRect(painter, QRect(0, 0, 10, 10));
    }
    EXPECT_EQ(image.pixelColor(5, 5), kOrange);
    EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::black));

    // With the None style, drawSelectionInRect paints nothing, so the black fill shows through.
    row.setSelectionHighlightStyle(HBTableRowView::SelectionHighlightStyle::None);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        row.drawSelectionInRect(painter, QRect(0, 0, 10, 10));
    }
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::black));
}

// A tree of names: "Root" holding "A" (holding "a1", "a2") and "B" (empty).
class NamesDataSource : public HBOutlineViewDataSource {
public:
    struct Item {
        QString name;
        QList<Item *> children;
    };
    // The children point at member items, so a copied source would still point into the original
    // object. The outline keeps these addresses as item pointers.
    Item a1{QStringLiteral("a1"), {}}, a2{QStringLiteral("a2"), {}};
    Item a{QStringLiteral("A"), {&a1, &a2}}, b{QStringLiteral("B"), {}};
    Item root{QStringLiteral("Root"), {&a, &b}};
    // Each proposed selection is stored in the order it arrives, and the test reads the last one.
    QList<QList<int>> proposals;
    int cellsMade = 0;

    // A null item stands for the invisible top, which has one child, Root. Root has 2 children, A
    // has 2 and B has 0.
    int outlineViewNumberOfChildrenOfItem(void *item) override
    {
        return item ? static_cast<int>(static_cast<Item *>(item)->children.size()) : 1;
    }
    // B has no children, so it has no disclosure control. a1 and a2 have none for the same reason.
    bool outlineViewIsItemExpandable(void *item) override
    {
        return !item || !static_cast<Item *>(item)->children.isEmpty();
    }
    void *outlineViewChildOfItem(int index, void *item) override
    {
        // QList::value returns nullptr for an out-of-range index instead of reading past the end.
        return item ? static_cast<Item *>(item)->children.value(index) : &root;
    }
    QWidget *outlineViewViewForItem(void *item) override
    {
        // The invisible top gets no view, and it does not add to cellsMade.
        if (!item)
            return nullptr;
        ++cellsMade;
        auto *cell = new HBGFileCellView;
        // Type 0 with load type 0 gives every cell a folder-styled title in folder blue.
        cell->configureWithFileName(static_cast<Item *>(item)->name, 0, 0);
        return cell;
    }
    QString outlineViewObjectValueForItem(void *item) override { return static_cast<Item *>(item)->name; }
    // The fixed height of 23 is checked through rectOfRow.
    int outlineViewHeightOfRowByItem(void *) override { return 23; }
    HBTableRowView *outlineViewRowViewForItem(void *) override { return new HBTableRowView; }
    // Both colours are set to the same orange, so a selected row stays orange after the outline
    // loses focus.
    void outlineViewDidAddRowView(HBTableRowView *rowView, int) override
    {
        rowView->setSelectedBackgroundColor(kOrange);
        rowView->setSelectedUnemphasizedBackgroundColor(kOrange);
    }
    QList<int> outlineViewSelectionIndexesForProposedSelection(const QList<int> &proposed) override
    {
        proposals.append(proposed);
        // The proposal is returned unchanged, so the click's selection stands.
        return proposed;
    }
};

TEST(CloudUIOutlineTest, RowsCellsSelectionAndReload)
{
    NamesDataSource source;
    HBOutlineView outline;
    outline.resize(240, 200);
    outline.setDataSource(&source);
    outline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));

    // At first only Root is shown. Expanding it gives rows 0 Root, 1 A and 2 B.
    EXPECT_EQ(outline.numberOfRows(), 1);
    outline.expandRow(0);
    ASSERT_EQ(outline.numberOfRows(), 3);
    EXPECT_EQ(outline.itemAtRow(1), &source.a);
    EXPECT_EQ(outline.rectOfRow(1).height(), 23);
    auto *cell = qobject_cast<HBGFileCellView *>(outline.viewAtRow(1, false));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->titleField()->text(), QStringLiteral("A"));

    // A click selects; the data source hears the proposal; the row paints orange also unfocused.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, outline.rectOfRow(2).center());
    EXPECT_EQ(outline.selectedRow(), 2);
    ASSERT_FALSE(source.proposals.isEmpty());
    EXPECT_EQ(source.proposals.last(), QList<int>{2});
    outline.clearFocus();
    const QImage shot = outline.viewport()->grab().toImage();
    // The point is 2 pixels in from the left on each row's centre line. B's row is orange even
    // without focus, and A's row is not.
    EXPECT_EQ(shot.pixelColor(2, outline.rectOfRow(2).center().y()), kOrange);
    EXPECT_NE(shot.pixelColor(2, outline.rectOfRow(1).center().y()), kOrange);

    // Expanding A and reloading keeps A open and B selected.
    outline.expandRow(1);
    ASSERT_EQ(outline.numberOfRows(), 5);
    EXPECT_EQ(outline.itemAtRow(4), &source.b);
    outline.selectRow(4);
    outline.reloadData();
    EXPECT_EQ(outline.numberOfRows(), 5);
    EXPECT_EQ(outline.itemAtRow(4), &source.b);
    EXPECT_EQ(outline.selectedRow(), 4);
    EXPECT_FALSE(outline.disclosureImage(true).isNull());
    EXPECT_FALSE(outline.disclosureImage(false).isNull());
}

TEST(CloudUIOutlineTest, DoubleClickSendsTheDoubleAction)
{
    NamesDataSource source;
    HBOutlineView outline;
    outline.resize(240, 200);
    outline.setDataSource(&source);
    outline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    int doubles = 0;
    QObject::connect(&outline, &HBOutlineView::doubleAction, [&] { ++doubles; });
    // Root is expandable, yet a double click only emits doubleAction and leaves the row collapsed.
    QTest::mouseDClick(outline.viewport(), Qt::LeftButton, {}, outline.rectOfRow(0).center());
    EXPECT_EQ(doubles, 1);
    EXPECT_FALSE(outline.isRowExpanded(0)); // a double click is an action, not a toggle
}

TEST(CloudUIProgressTest, BarGeometry)
{
    // The bar starts 1 unit in and is 200 wide and 7 high in a 201-wide rect. It is centred
    // vertically: (20 − 7) / 2 = 6.5, and for a height of 21 it is (21 − 7) / 2 = 7.
    EXPECT_EQ(PPAProgressIndicator::barRect(QRectF(0, 0, 201, 20)), QRectF(1.0, 6.5, 200.0, 7.0));
    EXPECT_EQ(PPAProgressIndicator::barRect(QRectF(0, 0, 201, 20.5)), QRectF(1.0, 7.0, 200.0, 7.0)); // 13.5 rounds up
    const QRectF bar = PPAProgressIndicator::barRect(QRectF(0, 0, 201, 21));
    EXPECT_EQ(bar, QRectF(1.0, 7.0, 200.0, 7.0));
    struct Case {
        double value, max, width;
    };
    // The width is 200 × value / max, clamped to the range 0 to 200. For example, 1/3 gives 66 and
    // not 66.67, and 150/100 gives 200. A max of zero or below, or a negative value, gives 0.
    for (const Case c : {Case{0, 100, 0}, Case{50, 100, 100}, Case{100, 100, 200}, Case{1, 3, 66},
                         Case{150, 100, 200}, Case{5, 0, 0}, Case{5, -1, 0}, Case{-5, 100, 0}}) {
        SCOPED_TRACE(testing::Message() << c.value << "/" << c.max);
        const QRectF filled = PPAProgressIndicator::filledRect(bar, c.value, c.max);
        EXPECT_DOUBLE_EQ(filled.width(), c.width);
        EXPECT_DOUBLE_EQ(filled.x(), 1.0);
    }
}

TEST(CloudUIProgressTest, DrawsTheRunnerUpToTheValueAndDimsIt)
{
    PPAProgressIndicator bar;
    // At this size the bar spans x from 1 to 201 and y from 7 to 14, so at half value the runner
    // ends near x 101. Pixel 50 is inside the runner and pixel 150 is outside it.
    bar.resize(201, 21);
    ASSERT_FALSE(bar.bg().isNull());
    ASSERT_FALSE(bar.runner().isNull());
    bar.setMaxValue(1.0);
    bar.setDoubleValue(0.5);
    const int y = 10; // the middle of the bar
    const QImage half = bar.grab().toImage();
    const QColor filled = half.pixelColor(50, y);
    const QColor empty = half.pixelColor(150, y);
    EXPECT_GT(filled.red(), 200);   // orange runner
    EXPECT_LT(empty.red(), 100);    // dark groove
    bar.setDoubleValue(0.0);
    EXPECT_LT(bar.grab().toImage().pixelColor(50, y).red(), 100);

    // A full bar puts the runner under pixel 150. Turning on transparency dims it to a level
    // between the runner and the empty groove, and turning it off restores the full orange.
    bar.setDoubleValue(1.0);
    bar.setIsTransparent(true);
    const QColor dimmed = bar.grab().toImage().pixelColor(150, y);
    EXPECT_LT(dimmed.red(), filled.red());
    EXPECT_GT(dimmed.red(), empty.red());
    bar.setIsTransparent(false);
    EXPECT_GT(bar.grab().toImage().pixelColor(150, y).red(), 200);
    bar.setDoubleValue(0.5);
    bar.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-progress-bar.png"));
}

TEST(CloudUIAddFolderTest, WindowLooksAsTheLoaderWindows)
{
    HBAddFolderWC window;
    window.windowDidLoad();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("New Folder"));
    // The new-folder window uses this fixed dark blue as its window background.
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0x0F, 0x29, 0x48));
    ASSERT_NE(window.nameField(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(window.nameField(), QStringLiteral("Sketches"));
    EXPECT_EQ(window.nameField()->text(), QStringLiteral("Sketches"));
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-new-folder-window.png"));
}

} // namespace
