#pragma once
// The upload progress sheet: a sheet on the upload sheet that shows the bytes sent, then "DONE" or
// the error. Its button cancels a running upload and ends the sheet.
#include "jira/JA/JAError/JAError.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tressok {

class JAController;

class JAUploadingWindow : public QDialog {
    Q_OBJECT
public:
    // client: the Jira client (the shared one when nullptr); parent: the window the sheet is on.
    explicit JAUploadingWindow(JAController *client = nullptr, QWidget *parent = nullptr);

    QWidget *containerView = nullptr;
    QWidget *uploadingView = nullptr;
    QWidget *errorView = nullptr;
    QWidget *successView = nullptr;
    QProgressBar *uploadingProgressBar = nullptr;
    QLabel *sizeLabel = nullptr;
    QLabel *errortitle = nullptr;
    QLabel *errorMessage = nullptr;
    QPushButton *cancelButton = nullptr;

    // Shows the sheet on its parent window.
    void beginSheet();
    void setActualView(QWidget *v);
    // The bar shows at least 1 so that an attempt that has just begun is seen to run.
    void setUploadingState(qint64 percent, const QString &otherInfo);
    void setErrorState(const JAError &error);
    void setSuccessState();
    void cancelAction();
    void reject() override;

private:
    JAController *m_client = nullptr;
};

} // namespace tressok
