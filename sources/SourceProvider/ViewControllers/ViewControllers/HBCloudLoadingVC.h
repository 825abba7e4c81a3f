#pragma once
// The transfer pane of the cloud container: runs the download (open) or upload (save) that the
// list pane prepared, shows its progress, then a status image and text; after an error it offers
// "Try again", and Cancel goes back to the list.
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class HBButton;
class HBGChangeUIStateDelegate;
class HBServiceManager;
class PPAProgressIndicator;
class QLabel;

inline constexpr char16_t kTitleDownloadProcess[] = u"Opening the project...";
inline constexpr char16_t kTitleDownloadSuccess[] = u"Successfully!";
inline constexpr char16_t kTitleDownloadError[] = u"An error occurred while opening the project";
inline constexpr char16_t kTitleUploadError[] = u"An error occurred while saving the project";
inline constexpr char16_t kTitleUploadHelp[] =
    u"To make your project available, \r you need to click \u00ABShare\u00BB a folder with the project";

inline constexpr char16_t kBGDownloadImgName[] = u"bgIcon";
inline constexpr char16_t kBGUploadImgName[] = u"tutorShare";
inline constexpr char16_t kBGUploadErrorImgName[] = u"bgIconBlack";
inline constexpr char16_t kSuccessImgName[] = u"iconSuccessLoad";
inline constexpr char16_t kErrorImgName[] = u"iconErrorLoad";

enum HBLoadingStatus : quint64 {
    HBLoadingStatusInProcess = 0,
    HBLoadingStatusSuccess = 1,
    HBLoadingStatusError = 2,
};

class HBCloudLoadingVC : public QWidget {
    Q_OBJECT
public:
    explicit HBCloudLoadingVC(QWidget *parent = nullptr);
    ~HBCloudLoadingVC() override;

    HBGChangeUIStateDelegate *delegate() const { return m_delegate; }
    void setDelegate(HBGChangeUIStateDelegate *delegate) { m_delegate = delegate; }
    std::shared_ptr<HBServiceManager> serviceManager() const { return m_serviceManager.lock(); }
    void setServiceManager(const std::weak_ptr<HBServiceManager> &manager) { m_serviceManager = manager; }

    // Button images and title colours.
    void awakeFromNib();
    void viewDidLoad() {}
    // Resets texts and images for the current mode.
    void updateViewState();
    // Starts the transfer of the current mode.
    void performAction();
    void setStatus(quint64 status);
    quint64 status() const { return m_status; }
    QUrl destinationUrl() const { return m_destinationUrl; }

    void action();
    void actionCancel();
    void cancelLoad();
    void download();
    void upload();
    void minProgress();
    void maxProgress();

    PPAProgressIndicator *progressIndicator() const { return m_progressIndicator; }
    HBButton *buttonAction() const { return m_buttonAction; }
    HBButton *buttonCancel() const { return m_buttonCancel; }
    QLabel *textField() const { return m_textField; }
    QLabel *statusImage() const { return m_statusImage; }
    QLabel *backgroundImage() const { return m_backgroundImage; }
    QLabel *justBG() const { return m_justBG; }
    // A panel of the layout that the pane itself never shows or uses.
    QWidget *loadingView() const { return m_loadingView; }
    // The names of the images shown last (empty for none), for the look of each state.
    QString statusImageName() const { return m_statusImageName; }
    QString backgroundImageName() const { return m_backgroundImageName; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    quint64 loadType() const;
    void setStatusImage(const QString &name);
    void setBackgroundImage(const QString &name);

    HBGChangeUIStateDelegate *m_delegate = nullptr;
    std::weak_ptr<HBServiceManager> m_serviceManager;
    quint64 m_status = HBLoadingStatusInProcess;
    QUrl m_destinationUrl;
    QString m_statusImageName;
    QString m_backgroundImageName;

    PPAProgressIndicator *m_progressIndicator = nullptr;
    HBButton *m_buttonAction = nullptr;
    HBButton *m_buttonCancel = nullptr;
    QLabel *m_textField = nullptr;
    QLabel *m_statusImage = nullptr;
    QLabel *m_backgroundImage = nullptr;
    QLabel *m_justBG = nullptr;
    QWidget *m_loadingView = nullptr;
};
