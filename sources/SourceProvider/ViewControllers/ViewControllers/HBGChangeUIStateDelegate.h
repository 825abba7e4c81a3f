#pragma once
// The cloud container as its two panes see it.
#include <QUrl>
#include <QtGlobal>

class HBGChangeUIStateDelegate {
public:
    virtual ~HBGChangeUIStateDelegate() = default;
    // Shows the list pane (0) or the transfer pane (1); without immediately it fades and resizes.
    virtual void changeUIstateTo(quint64 state, bool immediately) = 0;
    // Back to the main window's source chooser.
    virtual void changeUIStateToChooseFileProvider() = 0;
    // A download has finished: the package is announced to the script (to delete after use).
    virtual void downloadCompleteWithURL(const QUrl &url) = 0;
    // The user asked to open the downloaded package.
    virtual void documentOpenWithURL(const QUrl &url) = 0;
    // The service withdrew the stored sign-in: the source signs in again.
    virtual void signInAgain() {}
};

// The panes of the container.
inline constexpr quint64 kCloudUIStateList = 0;
inline constexpr quint64 kCloudUIStateLoading = 1;

// The cloud panes' image buttons and texts share a few values.
inline constexpr char16_t kDefaultFileName[] = u"File";
inline constexpr char16_t kDefaultFolderName[] = u"New folder";
