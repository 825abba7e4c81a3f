#pragma once
// The small window of the Dropbox sign-in without a redirect: it says why the browser can't hand the
// sign-in back by itself and takes the code that Dropbox shows after the user has allowed access.
#include <QDialog>

class QLineEdit;
class QPushButton;

class HBDropboxCodeWindow : public QDialog {
    Q_OBJECT
public:
    HBDropboxCodeWindow(const QString &reason, QWidget *parent = nullptr);

    QLineEdit *codeField() const { return m_codeField; }

signals:
    // The user confirmed a code (trimmed, not empty).
    void codeEntered(const QString &code);
    // The user gave up the sign-in.
    void cancelled();

private:
    QLineEdit *m_codeField = nullptr;
    QPushButton *m_signIn = nullptr;
    bool m_reported = false;
};
