#pragma once
// Open and save panels. Every panel of the system is shown through these two calls, so that a
// program without a user (the runner, the tests) can install an answerer that answers the panels
// the way a user would: with a path, or with Cancel. Without an answerer the real file dialog is
// shown, as a sheet on the parent window (window-modal) or application-modal without one.
//
// Both calls return at once; the completion runs later on the main thread, exactly once, unless the
// parent window is destroyed while the panel is up.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace zk::platform {

struct OpenPanelRequest {
    QString message;                 // shown next to the folder the panel is looking in
    QStringList allowedFileTypes;    // extensions without the dot; empty allows every file
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    QString directory;               // folder shown first; empty for the dialog's default
};

struct SavePanelRequest {
    QString message;                 // shown next to the folder the panel is saving in
    QString nameFieldLabel;          // label of the name field
    QString nameFieldStringValue;    // name preset in the name field
    bool canCreateDirectories = true;
    // When set, the chosen name gets ".<suffix>" appended unless it already ends in exactly that
    // (case-sensitive). The panel applies it before it asks whether to replace an existing file, so
    // that question is about the file that will really be written.
    QString requiredSuffix;
    QString directory;
};

struct PanelResponse {
    bool ok = false;      // false: the user cancelled
    QStringList paths;    // absolute paths of the chosen files (one unless multiple selection)
    QString path() const { return paths.isEmpty() ? QString() : paths.first(); }
};

using PanelCompletion = std::function<void(const PanelResponse &)>;

// Answers panels in place of a user. `done` may be called at once or later, exactly once; the
// seam delivers the answer after the current event, as a panel would.
class FilePanelAnswerer {
public:
    virtual ~FilePanelAnswerer() = default;
    virtual void answerOpenPanel(QWidget *parent, const OpenPanelRequest &request, PanelCompletion done) = 0;
    virtual void answerSavePanel(QWidget *parent, const SavePanelRequest &request, PanelCompletion done) = 0;
};

void beginOpenPanel(QWidget *parent, const OpenPanelRequest &request, PanelCompletion completion);
void beginSavePanel(QWidget *parent, const SavePanelRequest &request, PanelCompletion completion);

// Installs an answerer; nullptr restores the real dialogs. Returns the answerer installed before.
std::shared_ptr<FilePanelAnswerer> setFilePanelAnswerer(std::shared_ptr<FilePanelAnswerer> answerer);

// The path with ".<suffix>" appended unless it already ends in exactly ".<suffix>".
QString pathWithRequiredSuffix(const QString &path, const QString &suffix);

// A ready-made answerer: each panel takes the next prepared answer (a path, or Cancel) and records
// what it was asked. A panel without a prepared answer is cancelled.
class ScriptedFilePanelAnswerer final : public FilePanelAnswerer {
public:
    void answerWithPath(const QString &path);
    void answerWithCancel();

    void answerOpenPanel(QWidget *parent, const OpenPanelRequest &request, PanelCompletion done) override;
    void answerSavePanel(QWidget *parent, const SavePanelRequest &request, PanelCompletion done) override;

    QList<OpenPanelRequest> openRequests;
    QList<SavePanelRequest> saveRequests;
    QList<QWidget *> parents; // the panels' parent windows, to compare: they may be gone since

private:
    PanelResponse next();
    QList<PanelResponse> m_answers;
};

// Installs an answerer for the lifetime of the guard.
class ScopedFilePanelAnswerer {
public:
    explicit ScopedFilePanelAnswerer(std::shared_ptr<FilePanelAnswerer> answerer);
    ~ScopedFilePanelAnswerer();
    ScopedFilePanelAnswerer(const ScopedFilePanelAnswerer &) = delete;
    ScopedFilePanelAnswerer &operator=(const ScopedFilePanelAnswerer &) = delete;

private:
    std::shared_ptr<FilePanelAnswerer> m_previous;
};

} // namespace zk::platform
