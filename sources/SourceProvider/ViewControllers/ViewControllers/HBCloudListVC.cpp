/*
 * Builds the cloud list pane in code and answers its outline's questions, handing it HBCloudFile
 * nodes as void pointers. Every action reads the service manager through a weak pointer, so
 * without a manager each call does nothing and the pane counts as open mode (load type 0). Fetches
 * and folder creation run through the manager with callbacks that hold the pane by QPointer, and
 * their results reach the outline through m_shownTree. Selections, the name field and the folder
 * dialog write into the manager's request, and Open or Save only hands over to the container's
 * loading state.
 */
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudListVC.h"

#include "platform/Log.h"
#include "sources/Helpers/HBImages.h"
#include "sources/PublicHelpers/HBButton.h"
#include "sources/PublicHelpers/HBHex.h"
#include "sources/PublicHelpers/TitleColorr.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudPaneHelpers.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBGChangeUIStateDelegate.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBDownloadRequest.h"
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBUploadRequest.h"
#include "sources/SourceProvider/ViewControllers/Views/HBAddFolderWC.h"
#include "sources/SourceProvider/ViewControllers/Views/HBGFileCellView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBPanelView.h"
#include "sources/SourceProvider/ViewControllers/Views/HBTableRowView.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using hbcloudpane::text;
using zk::platform::consoleLog;

namespace {

// Fixed height of every outline row; outlineViewHeightOfRowByItem returns it whatever the item.
constexpr int kRowHeight = 23;
const QString kSelectedRowHex = QStringLiteral("F98B27");

// Turns the outline's opaque item back into a tree node; the items this pane hands out in
// outlineViewChildOfItem are HBCloudFile pointers.
HBCloudFile *node(void *item)
{
    return static_cast<HBCloudFile *>(item);
}

// Each pane button gets a name, a title and a fixed size here; its images are set later in
// awakeFromNib.
HBButton *makeButton(QWidget *parent, const QString &name, const QString &title, QSize size)
{
    auto *button = new HBButton(parent);
    button->setObjectName(name);
    button->setText(title);
    button->setFixedSize(size);
    return button;
}

} // namespace

// Lays out header, framed outline, name row and footer from top to bottom; only widgets are made
// here, and the mode-dependent setup waits for awakeFromNib.
HBCloudListVC::HBCloudListVC(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HBCloudListVC"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 18);
    layout->setSpacing(10);

    // The account and sign-out.
    auto *header = new QHBoxLayout;
    m_emailLabel = new QLabel(this);
    m_emailLabel->setObjectName(QStringLiteral("emailLabel"));
    m_emailLabel->setTextFormat(Qt::PlainText);
    QPalette labelPalette = m_emailLabel->palette();
    labelPalette.setColor(QPalette::WindowText, HBHex::colorFromHexadecimalValue(QStringLiteral("A7C3E3")));
    m_emailLabel->setPalette(labelPalette);
    m_buttonLogout = makeButton(this, QStringLiteral("buttonLogout"), QStringLiteral("Sign out"), QSize(90, 26));
    header->addWidget(m_emailLabel, 1);
    header->addWidget(m_buttonLogout);
    layout->addLayout(header);

    // The outline in its frame, with the loading and error panels over its middle.
    m_scrollView = new HBPanelView(this);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    // The outline and both panels share grid cell (0, 0), so the centred panels float over the
    // outline's middle instead of taking room of their own.
    auto *frame = new QGridLayout(m_scrollView);
    frame->setContentsMargins(1, 1, 1, 1);
    m_outlineView = new HBOutlineView(m_scrollView);
    m_outlineView->setObjectName(QStringLiteral("outlineView"));
    m_outlineView->setFrameShape(QFrame::NoFrame);
    QPalette outlinePalette = m_outlineView->palette();
    outlinePalette.setColor(QPalette::Base, HBHex::colorFromHexadecimalValue(QStringLiteral("0D2340")));
    m_outlineView->setPalette(outlinePalette);
    frame->addWidget(m_outlineView, 0, 0);

    m_loadingView = new HBPanelView(m_scrollView);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_loadingView->setFixedSize(80, 80);
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    m_fetchIndicator = new HBSpinner(m_loadingView);
    m_fetchIndicator->setObjectName(QStringLiteral("fetchIndicator"));
    loadingLayout->addWidget(m_fetchIndicator, 0, Qt::AlignCenter);
    frame->addWidget(m_loadingView, 0, 0, Qt::AlignCenter);

    m_errorView = new HBPanelView(m_scrollView);
    m_errorView->setObjectName(QStringLiteral("errorView"));
    m_errorView->setFixedSize(80, 80);
    auto *errorLayout = new QVBoxLayout(m_errorView);
    m_errorImage = new QLabel(m_errorView);
    m_errorImage->setObjectName(QStringLiteral("errorImage"));
    m_errorImage->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(m_errorImage, 0, Qt::AlignCenter);
    frame->addWidget(m_errorView, 0, 0, Qt::AlignCenter);
    // Both panels start hidden; indicatorFetchEnable shows the spinner, and the fetch callback in
    // updateAction shows the error panel.
    m_loadingView->hide();
    m_errorView->hide();
    layout->addWidget(m_scrollView, 1);

    // Save mode: the package name and the create-folder button.
    auto *nameRow = new QHBoxLayout;
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(text(kDefaultFileName));
    m_addFolderView = new HBPanelView(this);
    m_addFolderView->setObjectName(QStringLiteral("addFolderView"));
    m_addFolderView->setFixedSize(34, 30);
    auto *addFolderLayout = new QHBoxLayout(m_addFolderView);
    addFolderLayout->setContentsMargins(3, 1, 3, 1);
    m_buttonCreateFolder = makeButton(m_addFolderView, QStringLiteral("buttonCreateFolder"), QString(), QSize(28, 28));
    m_buttonCreateFolder->setToolTip(QStringLiteral("Create folder"));
    addFolderLayout->addWidget(m_buttonCreateFolder);
    nameRow->addWidget(m_nameTextField, 1);
    nameRow->addWidget(m_addFolderView);
    layout->addLayout(nameRow);

    auto *footer = new QHBoxLayout;
    m_buttonUpdate = makeButton(this, QStringLiteral("buttonUpdate"), QStringLiteral("Refresh"), QSize(90, 26));
    m_buttonCancel = makeButton(this, QStringLiteral("buttonCancel"), QStringLiteral("Cancel"), QSize(90, 26));
    m_buttonLoad = makeButton(this, QStringLiteral("buttonLoad"), QStringLiteral("Open"), QSize(110, 30));
    footer->addWidget(m_buttonUpdate);
    footer->addStretch(1);
    footer->addWidget(m_buttonCancel);
    footer->addWidget(m_buttonLoad);
    layout->addLayout(footer);

    // The pane becomes the data source only once every widget exists, since answering the outline
    // touches m_outlineView, m_buttonLoad and m_errorView.
    m_outlineView->setDataSource(this);
    connect(m_outlineView, &HBOutlineView::doubleAction, this, &HBCloudListVC::doubleAction);
    connect(m_buttonLoad, &QAbstractButton::clicked, this, &HBCloudListVC::actionLoad);
    connect(m_buttonCreateFolder, &QAbstractButton::clicked, this, &HBCloudListVC::actionCreateFolder);
    connect(m_buttonUpdate, &QAbstractButton::clicked, this, &HBCloudListVC::updateAction);
    connect(m_buttonLogout, &QAbstractButton::clicked, this, &HBCloudListVC::logoutAction);
    connect(m_buttonCancel, &QAbstractButton::clicked, this, &HBCloudListVC::cancelAction);
    connect(m_nameTextField, &QLineEdit::textEdited, this, &HBCloudListVC::nameTextDidChange);
}

HBCloudListVC::~HBCloudListVC()
{
    // Cleared first so the outline cannot call back into a pane that is being destroyed.
    m_outlineView->setDataSource(nullptr);
}

quint64 HBCloudListVC::loadType() const
{
    const auto manager = serviceManager();
    // Without a manager the pane counts as open mode (0).
    return manager ? manager->loadType() : 0;
}

void HBCloudListVC::awakeFromNib()
{
    // Cleared first so a previous account's address does not stay while the new one is fetched.
    m_emailLabel->clear();
    if (const auto manager = serviceManager()) {
        // The e-mail may arrive after the pane is gone, so the callback holds it by QPointer; a
        // null string leaves the label empty.
        QPointer<HBCloudListVC> self(this);
        manager->userEmailThanHandler([self](const QString &email) {
            if (self && !email.isNull())
                self->m_emailLabel->setText(email);
        });
    }
    setupForLoadType();
    for (HBPanelView *panel : {m_loadingView, m_errorView}) {
        panel->setBackgroundColor(QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.5f));
        panel->setCornerRadius(5.0);
    }
    progressIndicatorColorSetup();

    m_buttonCreateFolder->setImage(HBImages::imageForResource(QStringLiteral("btn Add folder")));
    m_errorImage->setPixmap(HBImages::imageForResource(QStringLiteral("IconErrorFetch")));
    for (HBButton *button : {m_buttonUpdate, m_buttonLogout, m_buttonCancel})
        hbcloudpane::setQuietButtonImages(*button);
    hbcloudpane::setLitButtonImages(*m_buttonLoad);
    m_scrollView->setBorder(HBHex::colorFromHexadecimalValue(QStringLiteral("0A1B30")), 1.0);
}

void HBCloudListVC::setupForLoadType()
{
    // Mode 1 is save: the name row, the create-folder button and Cancel appear; in any other mode
    // they are hidden.
    const bool save = loadType() == 1;
    m_buttonCreateFolder->setVisible(save);
    m_addFolderView->setVisible(save);
    m_nameTextField->setVisible(save);
    m_buttonCancel->setVisible(save);
    if (save) {
        const auto manager = serviceManager();
        const auto request = manager ? std::dynamic_pointer_cast<HBUploadRequest>(manager->hbRequest()) : nullptr;
        m_nameTextField->setText(request ? request->fileName() : QString());
        // Save can be pressed at once with the request's file name, while Open stays disabled
        // until outlineViewSelectionIndexesForProposedSelection sees a document selected.
        m_buttonLoad->setEnabled(true);
        m_buttonLoad->setText(QStringLiteral("Save"));
        TitleColorr::setupWithNormalTextColorAndAlternateTextColor(*m_buttonCancel, QStringLiteral("A7C3E3"),
                                                                   QStringLiteral("FFFFFF"), true);
        m_addFolderView->setBackgroundColor(HBHex::colorFromHexadecimalValue(QStringLiteral("0D2340")));
        m_addFolderView->setBorder(HBHex::colorFromHexadecimalValue(QStringLiteral("0A1B30")), 1.0);
    } else {
        m_buttonLoad->setEnabled(false);
        m_buttonLoad->setText(QStringLiteral("Open"));
    }
    for (HBButton *button : {m_buttonLogout, m_buttonUpdate, m_buttonCancel})
        TitleColorr::setupWithNormalTextColorAndAlternateTextColor(*button, QStringLiteral("A7C3E3"),
                                                                   QStringLiteral("FFFFFF"), true);
    TitleColorr::setupWithNormalTextColorAndAlternateTextColor(*m_buttonLoad, QStringLiteral("FFFFFF"),
                                                               QStringLiteral("FFFFFF"), true);
}

// The spinner is drawn white on the dark panel.
void HBCloudListVC::progressIndicatorColorSetup()
{
    m_fetchIndicator->setColor(Qt::white);
}

// Shows the manager's current tree again without a new fetch.
void HBCloudListVC::cleanView()
{
    awakeFromNib();
    reloadOutline();
}

// Same setup as cleanView, but starts a new fetch whose callback reloads the outline.
void HBCloudListVC::updateViewState()
{
    awakeFromNib();
    updateAction();
}

void HBCloudListVC::updateAction()
{
    // The spinner goes up and an earlier error panel comes down before the manager is even
    // checked.
    indicatorFetchEnable(true);
    m_errorView->hide();
    const auto manager = serviceManager();
    if (!manager)
        return;
    QPointer<HBCloudListVC> self(this);
    manager->fetchFileListThenHandler([self](const HBOptionalError &error) {
        if (!self)
            return;
        // fetchComplete runs on every outcome, so even a failed or partial fetch replaces the
        // outline with the manager's current tree.
        self->fetchComplete();
        if (!error)
            return;
        consoleLog(QStringLiteral("error fetch = %1").arg(hbcloudpane::errorDescription(*error)));
        const auto current = self->serviceManager();
        // Only this pairing, signed out and the service's sign-in-again text, sends the user back
        // to sign in; other failures fall through.
        if (current && !current->isSignedIn() && error->localizedDescription == QString::fromUtf16(kHBSignInAgainText)) {
            // The service withdrew the sign-in (access revoked): say so and sign in again.
            self->displayAlert(QStringLiteral("Please Sign In Again"), error->localizedDescription);
            if (self->m_delegate)
                self->m_delegate->signInAgain();
            return;
        }
        if (error->code == kHBListIncompleteCode) {
            // The tree shows what was fetched; the user learns that it is not everything.
            self->displayAlert(QStringLiteral("Listing Incomplete"), error->localizedDescription);
            return;
        }
        // Any other error shows only the error panel over the outline; a click on the pane or a
        // new selection hides it again.
        self->m_errorView->show();
    });
}

void HBCloudListVC::fetchComplete()
{
    indicatorFetchEnable(false);
    reloadOutline();
    // Row 0 is the tree's root, so expanding it lays out the top level; an empty outline has no
    // row 0 and is left as it is.
    if (m_outlineView->itemAtRow(0))
        m_outlineView->expandRow(0, false);
}

void HBCloudListVC::indicatorFetchEnable(bool enable)
{
    // The spinner animates only while the loading panel is visible.
    if (enable)
        m_fetchIndicator->startAnimation();
    else
        m_fetchIndicator->stopAnimation();
    m_loadingView->setVisible(enable);
}

void HBCloudListVC::reloadOutline()
{
    const auto manager = serviceManager();
    // The tree shown before stays alive until the outline has let go of it.
    const HBCloudFile::Ptr previous = std::exchange(m_shownTree, manager ? manager->getFileTree() : nullptr);
    // reloadData makes the outline ask the data source again, and its root now comes from the new
    // m_shownTree, which is null without a manager.
    m_outlineView->reloadData();
}

void HBCloudListVC::actionLoad()
{
    // Load type 1 saves; any other value, including 0 without a manager, opens.
    if (loadType() == 1)
        upload();
    else
        download();
}

void HBCloudListVC::doubleAction()
{
    consoleLog(QStringLiteral("doubleAction"));
    // A double-click opens only in open mode; in save mode it does nothing here.
    if (loadType() == 0)
        download();
}

void HBCloudListVC::actionCreateFolder()
{
    displayAlertWithTextField();
}

void HBCloudListVC::logoutAction()
{
    if (const auto manager = serviceManager())
        manager->runSignOut();
    if (m_delegate)
        m_delegate->changeUIStateToChooseFileProvider();
    // Resetting the weak reference makes serviceManager() return null from here on, so the reload
    // right after empties the outline.
    m_serviceManager.reset();
    reloadOutline();
}

// The same hand-back as logoutAction, but the account stays signed in.
void HBCloudListVC::cancelAction()
{
    if (m_delegate)
        m_delegate->changeUIStateToChooseFileProvider();
    m_serviceManager.reset();
    reloadOutline();
}

void HBCloudListVC::mousePressEvent(QMouseEvent *event)
{
    // Any click on the pane hides the error panel before normal handling.
    m_errorView->hide();
    QWidget::mousePressEvent(event);
}

void HBCloudListVC::download()
{
    HBCloudFile *chosen = node(m_outlineView->itemAtRow(m_outlineView->selectedRow()));
    // Only a document row can be opened; a folder row or no selection is logged and nothing
    // changes.
    if (!chosen || chosen->fileType() != kHBCloudFileTypeDocument) {
        consoleLog(QStringLiteral("error file downloadAction"));
        return;
    }
    // The file goes into the request only when the manager is in open mode and its request really
    // is a download request.
    if (const auto manager = serviceManager(); manager && manager->loadType() == 0) {
        if (const auto request = std::dynamic_pointer_cast<HBDownloadRequest>(manager->hbRequest()))
            request->setFile(chosen->file());
    }
    // The pane transfers nothing: with the request filled in, it asks the container for the
    // loading state.
    if (m_delegate)
        m_delegate->changeUIstateTo(kCloudUIStateLoading, false);
}

void HBCloudListVC::upload()
{
    // The upload request already holds the name, the parent folder and the folder to create from
    // earlier edits, so only the state changes.
    if (m_delegate)
        m_delegate->changeUIstateTo(kCloudUIStateLoading, false);
}

void HBCloudListVC::displayAlertWithTextField()
{
    const auto manager = serviceManager();
    // Null in open mode or without a manager; the dialog still runs, and the name then falls back
    // to the default.
    const auto request = manager ? std::dynamic_pointer_cast<HBUploadRequest>(manager->hbRequest()) : nullptr;

    // A Qt child of the pane's window, so it goes if that window goes while it runs; the run is
    // nested, so the pane itself may be gone when it returns.
    QPointer<QDialog> alert = new QDialog(window());
    QPointer<HBCloudListVC> self(this);
    alert->setObjectName(QStringLiteral("HBCreateFolderAlert"));
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setWindowTitle(QString());
    auto *grid = new QGridLayout(alert.data());
    auto *icon = new QLabel(alert.data());
    icon->setPixmap(alert->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    auto *message = new QLabel(QStringLiteral("Create folder"), alert.data());
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto *field = new QLineEdit(text(kDefaultFolderName), alert.data());
    field->setObjectName(QStringLiteral("folderNameField"));
    field->setFixedSize(200, 24);
    auto *ok = new QPushButton(QStringLiteral("OK"), alert.data());
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), alert.data());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(message, 0, 1);
    grid->addWidget(field, 1, 1);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(ok, &QPushButton::clicked, alert.data(), &QDialog::accept);
    connect(cancel, &QPushButton::clicked, alert.data(), &QDialog::reject);
    connect(field, &QLineEdit::textEdited, this, &HBCloudListVC::folderNameTextDidChange);
    // Seeded with the default so that accepting an unedited field still yields a name;
    // folderNameTextDidChange overwrites it on each edit.
    if (request)
        request->setFolderNameToCreate(text(kDefaultFolderName));

    // exec runs a nested event loop; while it runs, the window and with it the dialog may be
    // destroyed.
    const int result = alert->exec();
    // The QPointer is null if the window took the dialog with it, and deleting null does nothing.
    delete alert.data();
    // The pane may have gone during exec; nothing after this line may touch it then.
    if (!self)
        return;
    if (result == QDialog::Accepted) {
        consoleLog(QStringLiteral("Create"));
        // The name is read back from the request, where folderNameTextDidChange stored it trimmed
        // by safeStringFrom.
        const QString name = request ? request->folderNameToCreate() : text(kDefaultFolderName);
        if (manager) {
            // The callback holds the pane by QPointer and the name by value; on success it reports
            // the name and fetches again so the new folder shows up.
            manager->createFolderThanHandler([self, name](const HBOptionalError &error) {
                if (!self)
                    return;
                if (error) {
                    self->displayAlert(QStringLiteral("Create Folder Failed"), error->localizedDescription);
                    return;
                }
                self->displayAlert(QStringLiteral("Created"), QStringLiteral("Created folder \"%1\"").arg(name));
                self->updateAction();
            });
        }
    }
    consoleLog(QStringLiteral("NSAlert runModal: returned"));
}

void HBCloudListVC::displayAlert(const QString &title, const QString &informativeText)
{
    // Parented to the pane's window and opened without blocking; WA_DeleteOnClose frees it once
    // the user closes it, so callers go on at once.
    auto *alert = new QMessageBox(QMessageBox::NoIcon, QString(), title, QMessageBox::Ok, window());
    alert->setObjectName(QStringLiteral("HBCloudAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(informativeText);
    // Folder names and server messages are shown as they are, never as markup.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open(); // a sheet: modal to the pane's window only
}

void HBCloudListVC::nameTextDidChange(const QString &value)
{
    consoleLog(QStringLiteral("end edit = %1").arg(value));
    const auto manager = serviceManager();
    // Only save mode keeps a file name; edits in open mode are only logged.
    if (!manager || manager->loadType() != 1)
        return;
    if (const auto request = std::dynamic_pointer_cast<HBUploadRequest>(manager->hbRequest()))
        request->setFileName(safeStringFrom(value, kHBCloudFileTypeDocument));
}

void HBCloudListVC::folderNameTextDidChange(const QString &value)
{
    const auto manager = serviceManager();
    if (const auto request = manager ? std::dynamic_pointer_cast<HBUploadRequest>(manager->hbRequest()) : nullptr)
        request->setFolderNameToCreate(safeStringFrom(value, kHBCloudFileTypeFolder));
}

// Trims only spaces and tabs, not newlines. Example: " \tDocs  " ends with start 2 and end 6 and
// returns "Docs"; "   " ends with start == end and returns the default, as a null string does.
QString HBCloudListVC::safeStringFrom(const QString &value, quint64 type)
{
    const QString fallback = text(type == kHBCloudFileTypeDocument ? kDefaultFileName : kDefaultFolderName);
    if (value.isNull())
        return fallback;
    qsizetype start = 0;
    qsizetype end = value.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(value.at(start)))
        ++start;
    while (end > start && blank(value.at(end - 1)))
        --end;
    return start == end ? fallback : value.mid(start, end - start);
}

// A document row answers with its parent folder's identifier, so picking a file in save mode
// targets the folder holding it; a folder row gives its own; a missing row or a parentless
// document gives an empty string.
QString HBCloudListVC::_getIDofItemWithIndex(int row) const
{
    HBCloudFile *item = node(m_outlineView->itemAtRow(row));
    if (!item)
        return {};
    if (item->fileType() == kHBCloudFileTypeDocument) {
        const HBCloudFile::Ptr parent = item->parent();
        return parent ? parent->identificator() : QString();
    }
    return item->identificator();
}

void HBCloudListVC::deselectAllRowsFolderTitleColor()
{
    // Only the cells the outline has at the moment are touched, each paired with its item; folder
    // cells lose their selected title look.
    const auto cells = m_outlineView->availableCells();
    for (const auto &[view, item] : cells) {
        auto *cell = qobject_cast<HBGFileCellView *>(view);
        if (cell && item && node(item)->fileType() == kHBCloudFileTypeFolder)
            cell->setSelectedLabel(false);
    }
}

void HBCloudListVC::initializeWC()
{
    // An earlier window is released with deleteLater before its replacement is made, so
    // m_addFolderWC holds at most one.
    if (m_addFolderWC)
        m_addFolderWC->deleteLater();
    m_addFolderWC = new HBAddFolderWC(window());
    m_addFolderWC->windowDidLoad();
}

int HBCloudListVC::outlineViewNumberOfChildrenOfItem(void *item)
{
    // A null item is the outline's top level, which has one row: the tree root given by
    // outlineViewChildOfItem.
    if (!item)
        return 1;
    HBCloudFile *file = node(item);
    // A document reports no children whatever its list holds; a folder reports its list size.
    return file->fileType() == kHBCloudFileTypeDocument ? 0 : static_cast<int>(file->childrens().size());
}

bool HBCloudListVC::outlineViewIsItemExpandable(void *item)
{
    if (!item)
        return true;
    HBCloudFile *file = node(item);
    // An empty folder is not expandable.
    return file->fileType() != kHBCloudFileTypeDocument && !file->childrens().isEmpty();
}

void *HBCloudListVC::outlineViewChildOfItem(int index, void *item)
{
    // The top level's only child is the root of m_shownTree, null before any fetch or without a
    // manager.
    if (!item)
        return m_shownTree.get();
    const QList<HBCloudFile::Ptr> children = node(item)->childrens();
    // An index outside the children list gives null rather than failing.
    return index >= 0 && index < children.size() ? children.at(index).get() : nullptr;
}

QWidget *HBCloudListVC::outlineViewViewForItem(void *item)
{
    if (!item)
        return nullptr;
    // A new cell for each item, set up from the node's name, its type and the pane's mode.
    auto *cell = new HBGFileCellView;
    cell->setObjectName(QStringLiteral("Cell"));
    cell->configureWithFileName(node(item)->fileName(), node(item)->fileType(), loadType());
    return cell;
}

QString HBCloudListVC::outlineViewObjectValueForItem(void *item)
{
    return item ? node(item)->fileName() : QString();
}

int HBCloudListVC::outlineViewHeightOfRowByItem(void *)
{
    return kRowHeight;
}

HBTableRowView *HBCloudListVC::outlineViewRowViewForItem(void *)
{
    return new HBTableRowView;
}

void HBCloudListVC::outlineViewDidAddRowView(HBTableRowView *rowView, int)
{
    rowView->setSelectedBackgroundColor(HBHex::colorFromHexadecimalValue(kSelectedRowHex));
    rowView->setSelectedUnemphasizedBackgroundColor(HBHex::colorFromHexadecimalValue(kSelectedRowHex));
}

QList<int> HBCloudListVC::outlineViewSelectionIndexesForProposedSelection(const QList<int> &proposed)
{
    // A new selection hides the error panel, first removes the folder highlight from every visible
    // cell, then highlights the first proposed row if it is a folder.
    m_errorView->hide();
    deselectAllRowsFolderTitleColor();
    if (!proposed.isEmpty()) {
        auto *cell = qobject_cast<HBGFileCellView *>(m_outlineView->viewAtRow(proposed.first(), false));
        HBCloudFile *item = node(m_outlineView->itemAtRow(proposed.first()));
        if (cell && item && item->fileType() == kHBCloudFileTypeFolder)
            cell->setSelectedLabel(true);
    }
    if (loadType() == 0) {
        bool enable = false;
        // Each row overwrites enable, so the last proposed row decides: Open is enabled only when
        // it is a document, and an empty selection disables it.
        for (int row : proposed) {
            HBCloudFile *item = node(m_outlineView->itemAtRow(row));
            enable = item && item->fileType() == kHBCloudFileTypeDocument;
        }
        m_buttonLoad->setEnabled(enable);
    } else if (const auto manager = serviceManager()) {
        if (const auto request = std::dynamic_pointer_cast<HBUploadRequest>(manager->hbRequest()))
            request->setParentFolderID(proposed.isEmpty() ? QString() : _getIDofItemWithIndex(proposed.first()));
    }
    // The proposal is accepted unchanged; this method only reacts to it.
    return proposed;
}
