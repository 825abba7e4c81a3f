#pragma once
// The cloud container of the main window: the list pane and the transfer pane, one above the
// other, one shown at a time. It switches between them with a fade, asks the main window (through
// the cloud source) for the size of the pane it shows, and passes the panes' results on to the
// cloud source.
//
// Lifetime (the rules are in platform/WindowOwnership.h): the container and its panes are widgets
// of the main window and end with it; the source is held weakly, and the services' answers reach
// the panes only through QPointers taken when each request started.
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

#include "sources/SourceProvider/ViewControllers/ViewControllers/HBGChangeUIStateDelegate.h"

class HBCloudListVC;
class HBCloudLoadingVC;
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"
class HBServiceManager;
class QAbstractAnimation;
class QGraphicsOpacityEffect;

inline constexpr QSize kCloudListPaneSize(483, 522);
inline constexpr QSize kCloudLoadingPaneSize(543, 457);

class HBCloudVC : public QWidget, public HBGChangeUIStateDelegate {
    Q_OBJECT
public:
    explicit HBCloudVC(QWidget *parent = nullptr);
    ~HBCloudVC() override;

    HBCloudProvider *fileProvider() const { return m_fileProvider; }
    void setFileProvider(HBCloudProvider *provider) { m_fileProvider = provider; }

    // Puts the panes in place and shows the list pane without a fade; once per container.
    void viewDidLoad();
    // The source changed or signed in: both panes take its manager and set themselves up again
    // (the list is fetched), and the list pane shows without a fade.
    void updateViewState();

    void changeUIstateTo(quint64 state, bool immediately) override;
    void changeUIStateToChooseFileProvider() override;
    void downloadCompleteWithURL(const QUrl &url) override;
    void documentOpenWithURL(const QUrl &url) override;
    void signInAgain() override;

    HBCloudLoadingVC *loadingVC() const { return m_loadingVC; }
    HBCloudListVC *listVC() const { return m_listVC; }
    QWidget *containerListView() const { return m_containerListView; }
    QWidget *containerLoadingView() const { return m_containerLoadingView; }
    // The pane shown when the last switch completed: 0 list, 1 transfer.
    quint64 currentUIstate() const { return m_currentUIstate; }

protected:
    // The manager of the current source; none without a source.
    virtual std::shared_ptr<HBServiceManager> currentServiceManager() const;

private:
    void _loadAndAddViews();
    void handManagerToPanes();

    QPointer<HBCloudProvider> m_fileProvider;
    HBCloudLoadingVC *m_loadingVC = nullptr;
    HBCloudListVC *m_listVC = nullptr;
    QWidget *m_containerListView = nullptr;
    QWidget *m_containerLoadingView = nullptr;
    QGraphicsOpacityEffect *m_listOpacity = nullptr;
    QGraphicsOpacityEffect *m_loadingOpacity = nullptr;
    QPointer<QAbstractAnimation> m_fade;
    quint64 m_currentUIstate = kCloudUIStateList;
    bool m_viewsLoaded = false;
};
