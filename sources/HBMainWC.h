#pragma once
// The loader's one window: the source chooser (local file, Jira, Google Drive, Dropbox) and, for the
// cloud sources, the cloud container in the same window. It starts the chosen source, hands it the
// script's delegates, switches between its two states with a fade, resizes itself with an
// animation and closes itself; in save mode closing deletes the temporary package.
//
// Lifetime (the rules are in platform/WindowOwnership.h): the controller is a Qt child of its own
// window and ends with it; deleting the controller takes the window along. The window's owner is
// named by the mode: a save window is a sheet, a child of the document window, and deletes itself
// when it closes; an open window belongs to the modal run of HBController::openProvider, which
// deletes it when the run returns. A later call of the loader therefore never cuts a window short
// or skips the deletion of its package.
#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

#include "sources/HBSourceProtocols.h"
#include "sources/SourceProvider/HBSourceProvider.h"
#include "sources/SourceProvider/ViewControllers/ViewControllers/HBCloudVC.h"

class HBButton;
class QAbstractAnimation;
class QDialog;
class QGraphicsOpacityEffect;
class QLabel;
class QWidget;

inline constexpr quint64 kLoadTypeDownload = 0; // open
inline constexpr quint64 kLoadTypeUpload = 1;   // save

inline constexpr char16_t kTextDownload[] = u"Choose where to open a project:";
inline constexpr char16_t kTextUpload[] = u"Choose where to save a project:";

class HBMainWC : public QObject, public HBChangeUIWindowDelegate {
    Q_OBJECT
public:
    HBMainWC();
    ~HBMainWC() override;

    quint64 loadType() const { return m_loadType; }
    void setLoadType(quint64 loadType) { m_loadType = loadType; }
    QDialog *window() const;

    // Sets the window up for its mode; sent once, after loadType is set.
    void windowDidLoad();
    void setupAsDownLoadWindow(const std::shared_ptr<HBSourceProviderProtocol> &delegate);
    void setupAsUploadWindow(const QString &name, const QString &tempPath,
                             const std::shared_ptr<HBSourceUploaderProtocol> &delegate, QWidget *parentWindow);

    // Open mode: runs the window application-modal; returns when it has closed.
    void runModal();
    // Save mode: shows the window as a sheet on the parent window; returns at once.
    void beginSheet();
    bool isShown() const { return m_shown; }

    // The sources' requests.
    void changeUIWindowState(quint64 state) override;
    void changeWindowFrame(const QSize &size) override;
    void closeSelf() override;

    // 0 = source chooser, 1 = cloud container; the state of the last finished switch.
    quint64 state() const { return m_state; }
    HBSourceProvider *fileProvider() const { return m_fileProvider; }
    // The cloud container; its view goes into containerViewGDrive at the first cloud choice.
    HBCloudVC *cloudVC() const { return m_cloudVC.data(); }

    QWidget *containerViewGDrive() const { return m_containerViewGDrive; }
    QWidget *chooseProviderView() const { return m_chooseProviderView; }
    HBButton *buttonClose() const { return m_buttonClose; }
    QLabel *titleLabel() const { return m_titleLabel; }
    HBButton *buttonFS() const { return m_buttonFS; }
    HBButton *buttonJira() const { return m_buttonJira; }
    HBButton *buttonGDrive() const { return m_buttonGDrive; }
    HBButton *buttonDB() const { return m_buttonDB; }
    // The icon image views of the four source buttons ("iconFS", "iconJira", "iconGDrive", "iconDB").
    QLabel *imageFS() const { return m_imageFS; }
    QLabel *imageJira() const { return m_imageJira; }
    QLabel *imageGDrive() const { return m_imageGDrive; }
    QLabel *imageDB() const { return m_imageDB; }

    void actionFS();
    void actionJira();
    void actionGDrive();
    void actionDropbox();
    void actionCancelWindow();

private:
    void buildWindow();
    HBButton *makeSourceTile(QWidget *parent, const QString &name, const QString &title, QLabel **imageView);
    void windowWillClose();
    void windowDestroyed();
    void passAction();
    void replaceFileProvider(HBSourceProvider *provider);
    void _loadAndAddViews();
    void releaseTemporaryPackage();
    void _changeUItoState(quint64 state, bool immediately);
    void _animateWindowFrameTo(const QSize &size);

    quint64 m_loadType = kLoadTypeDownload;
    quint64 m_state = 0;
    bool m_shown = false;
    bool m_windowAlive = true; // false from the window's destroyed signal on
    bool m_endingSheet = false;
    bool m_packageReleased = false;

    QPointer<QDialog> m_window;
    QPointer<HBCloudVC> m_cloudVC;
    QWidget *m_containerViewGDrive = nullptr;
    QWidget *m_chooseProviderView = nullptr;
    QGraphicsOpacityEffect *m_containerOpacity = nullptr;
    QGraphicsOpacityEffect *m_chooserOpacity = nullptr;
    HBButton *m_buttonClose = nullptr;
    QLabel *m_titleLabel = nullptr;
    HBButton *m_buttonFS = nullptr;
    HBButton *m_buttonJira = nullptr;
    HBButton *m_buttonGDrive = nullptr;
    HBButton *m_buttonDB = nullptr;
    QLabel *m_imageFS = nullptr;
    QLabel *m_imageJira = nullptr;
    QLabel *m_imageGDrive = nullptr;
    QLabel *m_imageDB = nullptr;
    QPointer<QAbstractAnimation> m_fade;
    QPointer<QAbstractAnimation> m_frameAnimation;

    QPointer<HBSourceProvider> m_fileProvider;
    std::shared_ptr<HBSourceProviderProtocol> m_providerDelegate;
    QString m_uploadFileName;
    QString m_uploadTempPath;
    std::shared_ptr<HBSourceUploaderProtocol> m_uploaderDelegate;
    QPointer<QWidget> m_parentWindow;
};
