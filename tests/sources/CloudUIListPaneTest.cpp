// The list pane: set-up per mode, listing, selection rules, names, folders, sign-out and Cancel.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "CloudUIFixture.h"
#include "platform/Log.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"
#include "sources/SourceProvider/ViewControllers/Views/HBGFileCellView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBPanelView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBTableRowView.h"
#include "tests/support/TestSupport.h"

using namespace cloudui;
using zk::test::waitUntil;

namespace {

// The light blue used for folder titles, and expected for the logout button's title as well.
const QColor kFolderBlue(0xA7, 0xC3, 0xE3);

// A shown list pane in a window of the list size, fed by a fake cloud.
class CloudUIListPaneTest : public ::testing::Test {
protected:
    // Shows a 483 by 522 window holding a pane that talks to the recording container and the
    // fake's manager. It then runs updateViewState and completes the fetch that starts, so the
    // tree is listed. It may be called again once the previous pane has been deleted.
    void show(FakeCloud &cloud)
    {
        window.setObjectName(QStringLiteral("cloudListWindow"));
        window.resize(483, 522);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(0x0F, 0x29, 0x48));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        pane = new HBCloudListVC(&window);
        pane->setGeometry(0, 0, 483, 522);
        pane->setDelegate(&container);
        pane->setServiceManager(cloud.manager);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        pane->updateViewState();
        cloud.service->finishFetch();
    }

    QPoint rowCentre(int row) const { return pane->outlineView()->rectOfRow(row).center(); }
    void clickRow(int row) { QTest::mouseClick(pane->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(row)); }
    // Null if the row's view is not an HBGFileCellView.
    HBGFileCellView *cell(int row) const
    {
        return qobject_cast<HBGFileCellView *>(pane->outlineView()->viewAtRow(row, false));
    }
    // An empty string when the row has no item.
    QString rowName(int row) const
    {
        auto *item = static_cast<HBCloudFile *>(pane->outlineView()->itemAtRow(row));
        return item ? item->fileName() : QString();
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < pane->outlineView()->numberOfRows(); ++row)
            names.append(rowName(row));
        return names;
    }

    // Whether the widget, as shown on screen, has a pixel of nearly that colour.
    bool drawsColour(QWidget *widget, const QColor &colour)
    {
        // Grabs the window area under the widget, so whatever is painted behind or around it
        // counts as well.
        const QImage shot = window.grab(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())).toImage();
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Adds up the per-channel differences and accepts under 24. For example,
                // 0xB0,0xC3,0xE3 against folder blue 0xA7,0xC3,0xE3 differs by 9 and matches.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) < 24)
                    return true;
            }
        }
        return false;
    }

    QWidget window;
    HBCloudListVC *pane = nullptr;
    RecordingContainer container;
    zk::platform::ScopedLogCapture log;
};

// Open mode hides the naming and folder controls and titles the button Open. The button is enabled
// only while a document is selected, never a folder.
TEST_F(CloudUIListPaneTest, OpenModeEnablesOpenOnlyForADocument)
{
    FakeCloud cloud = FakeCloud::open();
    show(cloud);
    EXPECT_EQ(pane->emailLabel()->text(), QStringLiteral("designer@example.com"));
    EXPECT_FALSE(pane->loadingView()->isVisible());
    EXPECT_FALSE(pane->fetchIndicator()->isAnimating());
    EXPECT_FALSE(pane->nameTextField()->isVisible());
    EXPECT_FALSE(pane->buttonCreateFolder()->isVisible());
    EXPECT_FALSE(pane->buttonCancel()->isVisible());
    EXPECT_EQ(pane->buttonLoad()->text(), QStringLiteral("Open"));
    EXPECT_EQ(pane->buttonLogout()->titleColor(), kFolderBlue);
    EXPECT_EQ(pane->loadingView()->backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.5f));
    EXPECT_EQ(pane->loadingView()->cornerRadius(), 5.0);
    // Collapsed tree: the root row first, then its children A, B and top.vornic.
    ASSERT_EQ(rowNames(), (QStringList{QStringLiteral("Dropbox"), QStringLiteral("A"), QStringLiteral("B"),
                                       QStringLiteral("top.vornic")}));
    EXPECT_EQ(pane->outlineView()->rectOfRow(1).height(), 23);
    EXPECT_FALSE(pane->buttonLoad()->isEnabled());
    // Folder titles are drawn light blue, package titles white (not in the outline's text colour).
    EXPECT_TRUE(drawsColour(cell(2)->titleField(), kFolderBlue));
    EXPECT_TRUE(drawsColour(cell(3)->titleField(), Qt::white));

    // Selecting a folder leaves Open disabled and turns the selected title white.
    clickRow(1); // folder A
    EXPECT_FALSE(pane->buttonLoad()->isEnabled());
    EXPECT_EQ(cell(1)->titleColor(), QColor(Qt::white));
    // Expanding A puts p.vornic in row 2 and moves B and top.vornic down.
    pane->outlineView()->expandRow(1);
    ASSERT_EQ(rowName(2), QStringLiteral("p.vornic"));
    clickRow(2);
    EXPECT_TRUE(pane->buttonLoad()->isEnabled());
    // Once the selection moves away, A's title goes back to folder blue.
    EXPECT_EQ(cell(1)->titleColor(), kFolderBlue);
    EXPECT_EQ(cell(2)->titleColor(), QColor(Qt::white));
    EXPECT_DOUBLE_EQ(cell(2)->contentOpacity(), 1.0);
    // The selection stays orange without focus.
    pane->outlineView()->clearFocus();
    const QImage shot = pane->outlineView()->viewport()->grab().toImage();
    // The pixel at x 2 of the selected row is checked, where the row's own fill shows rather than
    // the cell text.
    EXPECT_EQ(shot.pixelColor(2, rowCentre(2).y()), QColor(0xF9, 0x8B, 0x27));
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-list-open.png"));

    // Open puts the selected file on the download request and asks the container for state 1 with
    // a fade (immediately false).
    QTest::mouseClick(pane->buttonLoad(), Qt::LeftButton);
    ASSERT_NE(cloud.downloadRequest()->file(), nullptr);
    EXPECT_EQ(cloud.downloadRequest()->file()->name(), QStringLiteral("p.vornic"));
    EXPECT_EQ(container.states, (QList<std::pair<quint64, bool>>{{1, false}}));

    // The root row counts as a folder, so Open goes off again.
    clickRow(0); // the root: a folder again
    EXPECT_FALSE(pane->buttonLoad()->isEnabled());
}

// A double-click on a file in open mode logs doubleAction and starts the download request. On a
// folder it logs an error and changes no state. In save mode it still logs but asks for nothing,
// so the state count stays at 1 and doubleAction reaches 3.
TEST_F(CloudUIListPaneTest, DoubleClickDownloadsInOpenModeOnly)
{
    FakeCloud cloud = FakeCloud::open();
    show(cloud);
    QTest::mouseDClick(pane->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(3)); // top.vornic
    EXPECT_EQ(log.count(QStringLiteral("doubleAction")), 1);
    EXPECT_EQ(cloud.downloadRequest()->file()->name(), QStringLiteral("top.vornic"));
    EXPECT_EQ(container.states.size(), 1);

    QTest::mouseDClick(pane->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(1)); // a folder
    EXPECT_EQ(log.count(QStringLiteral("error file downloadAction")), 1);
    EXPECT_EQ(container.states.size(), 1);

    // The same pane is moved to a save-mode manager, and its fetch is completed so it lists the
    // same tree.
    FakeCloud saveCloud = FakeCloud::save();
    pane->setServiceManager(saveCloud.manager);
    pane->updateViewState();
    saveCloud.service->finishFetch();
    QTest::mouseDClick(pane->outlineView()->viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(log.count(QStringLiteral("doubleAction")), 3);
    EXPECT_EQ(container.states.size(), 1);
}

// Save mode shows the name field with the request's name and the folder and Cancel buttons, and
// Save is enabled at once. Packages are drawn at 0.3 opacity.
TEST_F(CloudUIListPaneTest, SaveModeTargetsTheSelectedFolderAndTakesTheName)
{
    FakeCloud cloud = FakeCloud::save();
    show(cloud);
    EXPECT_TRUE(pane->nameTextField()->isVisible());
    EXPECT_EQ(pane->nameTextField()->text(), QStringLiteral("Landing Page"));
    EXPECT_TRUE(pane->buttonCreateFolder()->isVisible());
    EXPECT_TRUE(pane->buttonCancel()->isVisible());
    EXPECT_EQ(pane->buttonLoad()->text(), QStringLiteral("Save"));
    EXPECT_TRUE(pane->buttonLoad()->isEnabled());
    EXPECT_EQ(pane->addFolderView()->backgroundColor(), QColor(0x0D, 0x23, 0x40));
    EXPECT_DOUBLE_EQ(cell(3)->contentOpacity(), 0.3); // packages are dimmed
    EXPECT_EQ(cell(3)->titleColor(), QColor(Qt::white));

    pane->outlineView()->expandRow(1);
    // Selecting a file sets the upload target to the file's parent folder.
    clickRow(2); // /A/p.vornic stands for /A
    EXPECT_EQ(cloud.uploadRequest()->parentFolderID(), QStringLiteral("/A"));
    clickRow(3); // B
    EXPECT_EQ(cloud.uploadRequest()->parentFolderID(), QStringLiteral("/B"));
    clickRow(0);
    // The root row gives the target "/".
    EXPECT_EQ(cloud.uploadRequest()->parentFolderID(), QStringLiteral("/"));

    struct Case {
        QString typed, name;
    };
    // The request's name follows the field as it is typed. Surrounding spaces and tabs are
    // dropped, all-blank input becomes "File", and inner spaces stay.
    for (const Case &c : {Case{QStringLiteral("  Plan  "), QStringLiteral("Plan")}, Case{QStringLiteral(" \t "), QStringLiteral("File")},
                          Case{QStringLiteral("Q3 review"), QStringLiteral("Q3 review")}}) {
        pane->nameTextField()->clear();
        QTest::keyClicks(pane->nameTextField(), c.typed);
        EXPECT_EQ(cloud.uploadRequest()->fileName(), c.name);
    }
    window.grab().save(zk::test::artefactsDir() + QStringLiteral("/cloud-list-save.png"));

    // Save asks the container for state 1 with a fade, just as Open does.
    QTest::mouseClick(pane->buttonLoad(), Qt::LeftButton);
    EXPECT_EQ(container.states, (QList<std::pair<quint64, bool>>{{1, false}}));
}

TEST_F(CloudUIListPaneTest, CreateFolderAsksForANameAndFetchesAgain)
{
    FakeCloud cloud = FakeCloud::save();
    show(cloud);
    struct Case {
        // A null typed value leaves the preset. An empty one clears the field, which yields the
        // default name "New folder".
        QString typed; // null: leave the preset
        QString created;
    };
    for (const Case &c : {Case{QString(), QStringLiteral("New folder")}, Case{QStringLiteral("  Sketches "), QStringLiteral("Sketches")},
                          Case{QStringLiteral(""), QStringLiteral("New folder")}}) {
        SCOPED_TRACE(c.created.toStdString());
        const int fetchesBefore = cloud.service->fetches;
        bool answered = false;
        // The create-folder dialog is modal, so the click below does not return until the dialog
        // closes. A zero-delay timer runs inside that modal loop to fill in and accept the dialog,
        // and answered shows that it ran.
        QTimer::singleShot(0, [&] {
            auto *alert = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->objectName(), QStringLiteral("HBCreateFolderAlert"));
            auto *field = alert->findChild<QLineEdit *>(QStringLiteral("folderNameField"));
            EXPECT_EQ(field->text(), QStringLiteral("New folder"));
            if (!c.typed.isNull()) {
                field->selectAll();
                QTest::keyClick(field, Qt::Key_Backspace);
                QTest::keyClicks(field, c.typed);
            }
            QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
            answered = true;
        });
        QTest::mouseClick(pane->buttonCreateFolder(), Qt::LeftButton);
        ASSERT_TRUE(answered);
        // The service gets the name already trimmed.
        ASSERT_EQ(cloud.service->createdFolders.last(), c.created);
        // A success completion shows a "Created" sheet naming the folder and starts one new fetch.
        cloud.service->createFolderHandler(std::nullopt);
        QMessageBox *sheet = window.findChild<QMessageBox *>(QStringLiteral("HBCloudAlert"));
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->text(), QStringLiteral("Created"));
        EXPECT_EQ(sheet->informativeText(), QStringLiteral("Created folder \"%1\"").arg(c.created));
        EXPECT_EQ(cloud.service->fetches, fetchesBefore + 1);
        sheet->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(waitUntil([&] { return !window.findChild<QMessageBox *>(QStringLiteral("HBCloudAlert")); }));
        // Completing the new fetch means the next round starts with no fetch pending.
        cloud.service->finishFetch();
    }
    // Each of the three rounds writes one Create log line and one dialog-return line.
    EXPECT_EQ(log.count(QStringLiteral("Create")), 3);
    EXPECT_EQ(log.count(QStringLiteral("NSAlert runModal: returned")), 3);

    // Failure: a sheet with the service's message, no new listing; Cancel creates nothing.
    const int fetchesBefore = cloud.service->fetches;
    // Accepts the dialog without typing, so the preset name is sent.
    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    });
    QTest::mouseClick(pane->buttonCreateFolder(), Qt::LeftButton);
    // On failure the sheet shows the service's message and no new fetch starts.
    cloud.service->createFolderHandler(HBError{QStringLiteral("Dropbox Error"), 409, QStringLiteral("path/conflict/folder")});
    QMessageBox *sheet = window.findChild<QMessageBox *>(QStringLiteral("HBCloudAlert"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("Create Folder Failed"));
    EXPECT_EQ(sheet->informativeText(), QStringLiteral("path/conflict/folder"));
    EXPECT_EQ(cloud.service->fetches, fetchesBefore);
    sheet->button(QMessageBox::Ok)->click();

    // Cancelling creates nothing, so createdFolders stays at 4 (three rounds plus the failed one).
    // Each of the five dialogs logged its return.
    QTimer::singleShot(0, [] {
        QApplication::activeModalWidget()->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    });
    QTest::mouseClick(pane->buttonCreateFolder(), Qt::LeftButton);
    EXPECT_EQ(cloud.service->createdFolders.size(), 4);
    EXPECT_EQ(log.count(QStringLiteral("NSAlert runModal: returned")), 5);
}

// A failed refresh hides the spinner and shows the error panel with its image, and logs the error
// in the format shown. The held tree stays listed, and any click on the pane hides the panel.
TEST_F(CloudUIListPaneTest, FailedListingShowsTheErrorPanelUntilAClick)
{
    FakeCloud cloud = FakeCloud::open();
    show(cloud);
    QTest::mouseClick(pane->buttonUpdate(), Qt::LeftButton);
    EXPECT_TRUE(pane->loadingView()->isVisible());
    EXPECT_TRUE(pane->fetchIndicator()->isAnimating());
    cloud.service->finishFetch(HBError{QStringLiteral("Dropbox Error"), 500, QStringLiteral("server down")});
    EXPECT_FALSE(pane->loadingView()->isVisible());
    EXPECT_TRUE(pane->errorView()->isVisible());
    EXPECT_FALSE(pane->errorImage()->pixmap().isNull());
    EXPECT_EQ(log.count(QStringLiteral("error fetch = Error Domain=Dropbox Error Code=500 \"server down\"")), 1);
    EXPECT_EQ(pane->outlineView()->numberOfRows(), 4); // the tree it holds is still shown
    QTest::mouseClick(pane, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(pane->errorView()->isVisible());
}

// A listing error that means more than "try again": the service withdrew the sign-in (the pane says
// so and the source signs in again), or the listing is only part of the files (the tree stays, and
// the user is told).
TEST_F(CloudUIListPaneTest, WithdrawnSignInAndIncompleteListingAreSaid)
{
    // The first case has the service drop the sign-in with code 401: the pane shows an alert and
    // asks the container to sign in again once. The second reports an incomplete listing with the
    // sign-in still valid: an alert only. Both show the text as plain text, so markup appears as
    // typed, and neither shows the error panel.
    struct Case {
        bool stillSignedIn;
        qint64 code;
        QString text;
        const char *title;
        int signInsAgain;
    };
    const Case cases[] = {
        {false, 401, QString::fromUtf16(kHBSignInAgainText), "Please Sign In Again", 1},
        {true, kHBListIncompleteCode, QStringLiteral("<b>told</b> plainly"), "Listing Incomplete", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        FakeCloud cloud = FakeCloud::open();
        show(cloud);
        container.signInsAgain = 0;
        QTest::mouseClick(pane->buttonUpdate(), Qt::LeftButton);
        // Set before the fetch completes, so the pane sees the new sign-in state when it handles
        // the error.
        cloud.service->signedIn = c.stillSignedIn;
        cloud.service->finishFetch(HBError{QStringLiteral("Cloud"), c.code, c.text});
        auto *alert = window.findChild<QMessageBox *>(QStringLiteral("HBCloudAlert"));
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(alert->informativeText(), c.text);
        EXPECT_EQ(alert->textFormat(), Qt::PlainText);
        EXPECT_FALSE(pane->errorView()->isVisible());
        EXPECT_EQ(container.signInsAgain, c.signInsAgain);
        // The alert and pane are deleted, and pane reset to null, so the next case's show builds a
        // fresh pane and findChild finds only the new alert.
        delete alert;
        delete pane;
        pane = nullptr;
    }
}

// Cancel returns to the chooser without signing out, and drops the manager and the outline's
// items. Log out signs out and also returns to the chooser.
TEST_F(CloudUIListPaneTest, SignOutSignsOutCancelOnlyGoesBack)
{
    FakeCloud cloud = FakeCloud::save();
    show(cloud);
    QTest::mouseClick(pane->buttonCancel(), Qt::LeftButton);
    EXPECT_EQ(container.backToChooser, 1);
    EXPECT_EQ(cloud.service->signOuts, 0);
    EXPECT_EQ(pane->serviceManager(), nullptr);
    EXPECT_EQ(pane->outlineView()->itemAtRow(0), nullptr);

    // A manager has to be set again and listed, since Cancel removed it.
    pane->setServiceManager(cloud.manager);
    pane->updateViewState();
    cloud.service->finishFetch();
    QTest::mouseClick(pane->buttonLogout(), Qt::LeftButton);
    EXPECT_EQ(cloud.service->signOuts, 1);
    EXPECT_EQ(container.backToChooser, 2);
    EXPECT_EQ(pane->serviceManager(), nullptr);
}

// Trims spaces and tabs from both ends. Blank input becomes "File" for type 2 and "New folder" for
// type 0. Line breaks at the ends are left in place.
TEST(CloudUIListNamesTest, SafeStringFrom)
{
    struct Case {
        QString text;
        quint64 type;
        QString result;
    };
    const Case cases[] = {
        {QString(), 2, QStringLiteral("File")},
        {QString(), 0, QStringLiteral("New folder")},
        {QStringLiteral("   "), 2, QStringLiteral("File")},
        {QStringLiteral("\t \t"), 0, QStringLiteral("New folder")},
        {QStringLiteral("  Plan  "), 2, QStringLiteral("Plan")},
        {QStringLiteral("\tA b\t"), 0, QStringLiteral("A b")},
        {QStringLiteral("\nPlan\n"), 2, QStringLiteral("\nPlan\n")}, // line breaks stay
    };
    for (const Case &c : cases)
        EXPECT_EQ(HBCloudListVC::safeStringFrom(c.text, c.type), c.result) << c.text.toStdString();
}

} // namespace
