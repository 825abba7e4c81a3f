#pragma once
// The list pane of the cloud container: the account's e-mail and the cloud's folders and project
// packages as an outline. In open mode the user chooses a package and presses "Open"; in save mode
// a target folder, maybe a new folder and the package name, and presses "Save". The pane fills in
// the service manager's request and asks the container for the transfer pane; it transfers nothing
// itself.
#include <QPointer>
#include <QWidget>

#include <memory>

#include "sources/SourceProvider/Services/HBCloudFile.h"
#include "sources/SourceProvider/ViewControllers/Views/HBOutlineView.h"

#include "sources/SourceProvider/ViewControllers/Views/HBAddFolderWC.h"
class HBButton;
class HBGChangeUIStateDelegate;
class HBPanelView;
class HBServiceManager;
class HBSpinner;
class QLabel;
class QLineEdit;

class HBCloudListVC : public QWidget, public HBOutlineViewDataSource {
    Q_OBJECT
public:
    explicit HBCloudListVC(QWidget *parent = nullptr);
    ~HBCloudListVC() override;

    HBGChangeUIStateDelegate *delegate() const { return m_delegate; }
    void setDelegate(HBGChangeUIStateDelegate *delegate) { m_delegate = delegate; }
    std::shared_ptr<HBServiceManager> serviceManager() const { return m_serviceManager.lock(); }
    void setServiceManager(const std::weak_ptr<HBServiceManager> &manager) { m_serviceManager = manager; }

    // Sets the pane up for the current mode and fetches the e-mail address.
    void awakeFromNib();
    void viewDidLoad() {}
    void setupForLoadType();
    void progressIndicatorColorSetup();
    // The list pane comes back: set up again and show the tree already fetched.
    void cleanView();
    // Set up again and fetch the list.
    void updateViewState();
    void updateAction();
    void fetchComplete();
    void indicatorFetchEnable(bool enable);

    void actionLoad();
    void doubleAction();
    void actionCreateFolder();
    void logoutAction();
    void cancelAction();
    void download();
    void upload();

    // The create-folder dialog (application-modal) and, after it, the service call.
    void displayAlertWithTextField();
    // An alert as a sheet on the pane's window, with its own OK button.
    void displayAlert(const QString &title, const QString &informativeText);
    void deselectAllRowsFolderTitleColor();
    // Makes the (unused) new-folder window.
    void initializeWC();
    HBAddFolderWC *addFolderWC() const { return m_addFolderWC; }

    // A name without leading and trailing spaces and tabs; the default for the type when nothing
    // is left (type 2: "File", any other type: "New folder").
    static QString safeStringFrom(const QString &text, quint64 type);
    QString _getIDofItemWithIndex(int row) const;

    HBOutlineView *outlineView() const { return m_outlineView; }
    HBButton *buttonLoad() const { return m_buttonLoad; }
    HBButton *buttonCreateFolder() const { return m_buttonCreateFolder; }
    HBButton *buttonUpdate() const { return m_buttonUpdate; }
    HBButton *buttonLogout() const { return m_buttonLogout; }
    HBButton *buttonCancel() const { return m_buttonCancel; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QLabel *emailLabel() const { return m_emailLabel; }
    HBPanelView *loadingView() const { return m_loadingView; }
    HBSpinner *fetchIndicator() const { return m_fetchIndicator; }
    HBPanelView *errorView() const { return m_errorView; }
    QLabel *errorImage() const { return m_errorImage; }
    HBPanelView *addFolderView() const { return m_addFolderView; }
    HBPanelView *scrollView() const { return m_scrollView; }

    // The outline's questions.
    int outlineViewNumberOfChildrenOfItem(void *item) override;
    bool outlineViewIsItemExpandable(void *item) override;
    void *outlineViewChildOfItem(int index, void *item) override;
    QWidget *outlineViewViewForItem(void *item) override;
    QString outlineViewObjectValueForItem(void *item) override;
    int outlineViewHeightOfRowByItem(void *item) override;
    HBTableRowView *outlineViewRowViewForItem(void *item) override;
    void outlineViewDidAddRowView(HBTableRowView *rowView, int row) override;
    QList<int> outlineViewSelectionIndexesForProposedSelection(const QList<int> &proposed) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    quint64 loadType() const;
    // Reloads the outline from the manager's current tree (kept alive while it is shown).
    void reloadOutline();
    void nameTextDidChange(const QString &text);
    void folderNameTextDidChange(const QString &text);

    HBGChangeUIStateDelegate *m_delegate = nullptr;
    std::weak_ptr<HBServiceManager> m_serviceManager;
    HBCloudFile::Ptr m_shownTree;
    QPointer<HBAddFolderWC> m_addFolderWC;

    HBOutlineView *m_outlineView = nullptr;
    HBButton *m_buttonLoad = nullptr;
    HBButton *m_buttonCreateFolder = nullptr;
    HBButton *m_buttonUpdate = nullptr;
    HBButton *m_buttonLogout = nullptr;
    HBButton *m_buttonCancel = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QLabel *m_emailLabel = nullptr;
    HBPanelView *m_loadingView = nullptr;
    HBSpinner *m_fetchIndicator = nullptr;
    HBPanelView *m_errorView = nullptr;
    QLabel *m_errorImage = nullptr;
    HBPanelView *m_addFolderView = nullptr;
    HBPanelView *m_scrollView = nullptr;
};
