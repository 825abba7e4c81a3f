#pragma once
// Base of every source of the loader (local file, Jira, Dropbox, Google Drive). It keeps the
// script's delegates and the main window, forwards results to the delegates after checking that
// the delegate is there and answers the message, and forwards window-state requests to the main
// window.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>

#include "sources/HBSourceProtocols.h"
#include "sources/SourceProvider/HBChangeUIWindowDelegate.h"

class HBSourceProvider : public QObject {
    Q_OBJECT
public:
    explicit HBSourceProvider(QObject *parent = nullptr);
    ~HBSourceProvider() override;

    // Open mode: keeps the delegates; sources start their open flow after it.
    virtual void openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                          HBChangeUIWindowDelegate *uiWindowDelegate);
    // Save mode: keeps the delegates; name and tempPath are for the sources.
    virtual void saveFileWithName(const QString &name, const QString &tempPath,
                                  const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                                  HBChangeUIWindowDelegate *uiWindowDelegate);

    void documentProvideWithURL(const QUrl &url, bool needDeleteAfterUse);
    void documentOpenWithURL(const QUrl &url);
    void documentFailDownload(const QVariant &info);
    void documentSuccessUpload(const QVariant &info);
    void documentFailUpload(const QVariant &info);

    // Cloud sources cancel their running requests here; the main window sends it when it closes.
    virtual void stopAllServices();

    void changeUIWindowToFileProvider();
    void changeUIWindowFrameTo(const QSize &size);
    void changeUIWindowToLoginState(quint64 state);

    bool isProviderExist() const;
    bool isUploaderExist() const;

    QWidget *currentWindow() const { return m_currentWindow; }
    void setCurrentWindow(QWidget *window) { m_currentWindow = window; }
    std::shared_ptr<HBSourceProviderProtocol> providerDelegate() const { return m_providerDelegate.lock(); }
    void setProviderDelegate(const std::weak_ptr<HBSourceProviderProtocol> &d) { m_providerDelegate = d; }
    std::shared_ptr<HBSourceUploaderProtocol> uploaderDelegate() const { return m_uploaderDelegate.lock(); }
    void setUploaderDelegate(const std::weak_ptr<HBSourceUploaderProtocol> &d) { m_uploaderDelegate = d; }
    // Null once the window controller behind it is gone.
    HBChangeUIWindowDelegate *uiWindowDelegate() const;
    void setUiWindowDelegate(HBChangeUIWindowDelegate *delegate);

protected:
    // Logs the guard's line when a delegate did not answer a message; returns whether it did.
    static bool isDelegateRespondTo(const QString &delegateDescription, const char *selector, bool answered);

private:
    QPointer<QWidget> m_currentWindow;
    std::weak_ptr<HBSourceProviderProtocol> m_providerDelegate;
    std::weak_ptr<HBSourceUploaderProtocol> m_uploaderDelegate;
    HBChangeUIWindowDelegate *m_uiWindowDelegate = nullptr;
    QPointer<QObject> m_uiWindowDelegateGuard;
    bool m_uiWindowDelegateIsGuarded = false;
};
