/*
 * Shows open and save panels, either as Qt's non-native file dialogs or through an installed
 * answerer. The answerer is read under a mutex for each call. Its answers are normalised: paths
 * are made absolute, and for saves only the first path is kept and the required suffix is applied.
 * Each answer is then delivered once, on the next event-loop pass. Real dialogs delete themselves
 * on close and report through their finished signal. The save dialog appends the suffix and asks
 * about overwriting itself. The scripted answerer replays queued answers in order and records each
 * request.
 */
#include "platform/FilePanels.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace zk::platform {

namespace {

std::mutex g_answererMutex;
std::shared_ptr<FilePanelAnswerer> g_answerer;

std::shared_ptr<FilePanelAnswerer> currentAnswerer()
{
    // A copy of the pointer is returned, so an answerer stays alive through its call even if
    // another one is installed meanwhile.
    std::lock_guard lock(g_answererMutex);
    return g_answerer;
}

// The save dialog applies the required suffix before it accepts, and asks before replacing the
// file that will really be written (the name with the suffix), not the name as typed.
class SaveFileDialog final : public QFileDialog {
public:
    SaveFileDialog(QWidget *parent, QString suffix)
        : QFileDialog(parent)
        , m_suffix(std::move(suffix))
    {
    }

    QString finalPath() const
    {
        const QStringList files = selectedFiles();
        // With suffix "zip", "report" becomes "report.zip", while "report.ZIP" becomes
        // "report.ZIP.zip", because the match is case-sensitive.
        return files.isEmpty() ? QString() : pathWithRequiredSuffix(files.first(), m_suffix);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        // More than one selected file also goes straight to the base accept.
        if (files.size() != 1 || QFileInfo(files.first()).isDir()) {
            QFileDialog::accept(); // nothing chosen yet, or a folder to go into
            return;
        }
        const QString target = pathWithRequiredSuffix(files.first(), m_suffix);
        const QFileInfo info(target);
        // The replace question is asked only about an existing file, never about a folder of the
        // same name.
        if (info.exists() && !info.isDir()) {
            // The question runs a loop of its own; the panel (and the question, its child) may go
            // with the window under it meanwhile.
            QPointer<SaveFileDialog> self(this);
            QPointer<QMessageBox> ask = new QMessageBox(
                QMessageBox::Warning, windowTitle(),
                tr("\u201C%1\u201D already exists.\nDo you want to replace it?").arg(info.fileName()),
                QMessageBox::Yes | QMessageBox::No, this);
            ask->setDefaultButton(QMessageBox::No);
            const int answer = ask->exec();
            // The question is deleted here, unless the panel already took it with it; in that case
            // data() is null and nothing is deleted.
            delete ask.data();
            // If the panel was destroyed during the question, this returns without touching its
            // members.
            if (!self || answer != QMessageBox::Yes)
                return;
        }
        if (target != files.first())
            selectFile(target);
        QFileDialog::accept();
    }

private:
    QString m_suffix;
};

void showPanel(QFileDialog *dialog, QWidget *parent)
{
    // The dialog deletes itself after closing; the finished handlers run before that and so can
    // still read its selection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) {
        // open() returns at once; exec() would block the caller.
        dialog->open(); // a sheet: modal to its parent window only
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

QStringList absolutePaths(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).absoluteFilePath());
    return result;
}

// Hands an answerer's response to the caller after the current event, once.
PanelCompletion deliverLater(PanelCompletion completion, std::function<PanelResponse(PanelResponse)> shape)
{
    auto delivered = std::make_shared<std::atomic_bool>(false);
    return [completion = std::move(completion), shape = std::move(shape), delivered](const PanelResponse &response) {
        // A second call from an answerer is ignored, which keeps delivery to exactly once.
        if (delivered->exchange(true))
            return;
        const PanelResponse shaped = shape(response);
        // Posting through qApp runs the completion on the main thread, after the answerer's call
        // has returned, even if the answerer called from another thread.
        QTimer::singleShot(0, qApp, [completion, shaped] { completion(shaped); });
    };
}

} // namespace

QString pathWithRequiredSuffix(const QString &path, const QString &suffix)
{
    // An empty suffix or an empty path is returned unchanged; otherwise "a" with "zip" gives
    // "a.zip", and "a.zip" stays "a.zip".
    if (suffix.isEmpty() || path.isEmpty())
        return path;
    const QString ending = QLatin1Char('.') + suffix;
    return path.endsWith(ending, Qt::CaseSensitive) ? path : path + ending;
}

void beginOpenPanel(QWidget *parent, const OpenPanelRequest &request, PanelCompletion completion)
{
    if (auto answerer = currentAnswerer()) {
        answerer->answerOpenPanel(parent, request, deliverLater(std::move(completion), [](PanelResponse r) {
            r.paths = absolutePaths(r.paths);
            // An answer counts as chosen only if it carries at least one path.
            r.ok = r.ok && !r.paths.isEmpty();
            return r;
        }));
        return;
    }

    auto *dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Folder mode is used only when folders are allowed and files are not. In every other case,
    // including both flags set or neither, the panel picks files.
    if (request.canChooseDirectories && !request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    // A read-only dialog offers no way to create folders.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (!request.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : request.allowedFileTypes)
            patterns.append(QStringLiteral("*.") + type);
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    if (!request.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, request.message);
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    // Using the dialog as the context ties the connection to the dialog's lifetime.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        PanelResponse response;
        response.ok = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
        if (response.ok)
            response.paths = dialog->selectedFiles();
        completion(response);
    });
    showPanel(dialog, parent);
}

void beginSavePanel(QWidget *parent, const SavePanelRequest &request, PanelCompletion completion)
{
    if (auto answerer = currentAnswerer()) {
        const QString suffix = request.requiredSuffix;
        answerer->answerSavePanel(parent, request, deliverLater(std::move(completion), [suffix](PanelResponse r) {
            // Only the first answered path is kept, as a save panel writes one file.
            r.paths = absolutePaths(r.paths.mid(0, 1));
            if (!r.paths.isEmpty())
                r.paths[0] = pathWithRequiredSuffix(r.paths[0], suffix);
            r.ok = r.ok && !r.paths.isEmpty();
            return r;
        }));
        return;
    }

    auto *dialog = new SaveFileDialog(parent, request.requiredSuffix);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The built-in question would ask about the typed name, before the suffix is applied.
    dialog->setOption(QFileDialog::DontConfirmOverwrite); // the dialog asks itself, about the real name
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (!request.requiredSuffix.isEmpty())
        dialog->setDefaultSuffix(request.requiredSuffix);
    if (!request.nameFieldLabel.isEmpty())
        dialog->setLabelText(QFileDialog::FileName, request.nameFieldLabel);
    if (!request.message.isEmpty())
        dialog->setLabelText(QFileDialog::LookIn, request.message);
    if (!request.directory.isEmpty())
        dialog->setDirectory(request.directory);
    if (!request.nameFieldStringValue.isEmpty())
        dialog->selectFile(request.nameFieldStringValue);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        PanelResponse response;
        // finalPath is read even on Cancel, but ok stays false unless the dialog was accepted with
        // a name.
        const QString path = dialog->finalPath();
        response.ok = result == QDialog::Accepted && !path.isEmpty();
        if (response.ok)
            response.paths = QStringList{path};
        completion(response);
    });
    showPanel(dialog, parent);
}

std::shared_ptr<FilePanelAnswerer> setFilePanelAnswerer(std::shared_ptr<FilePanelAnswerer> answerer)
{
    std::lock_guard lock(g_answererMutex);
    // Swapping under the lock hands back the previous answerer through the parameter.
    std::swap(g_answerer, answerer);
    return answerer;
}

void ScriptedFilePanelAnswerer::answerWithPath(const QString &path)
{
    // Answers are queued first in, first out, shared by open and save panels alike.
    m_answers.append(PanelResponse{true, QStringList{path}});
}

void ScriptedFilePanelAnswerer::answerWithCancel()
{
    m_answers.append(PanelResponse{});
}

PanelResponse ScriptedFilePanelAnswerer::next()
{
    // Once the queue is empty, every further panel is answered with Cancel.
    return m_answers.isEmpty() ? PanelResponse{} : m_answers.takeFirst();
}

void ScriptedFilePanelAnswerer::answerOpenPanel(QWidget *parent, const OpenPanelRequest &request, PanelCompletion done)
{
    openRequests.append(request);
    parents.append(parent);
    // done is called synchronously here; deliverLater still defers the caller's completion to the
    // next event.
    done(next());
}

void ScriptedFilePanelAnswerer::answerSavePanel(QWidget *parent, const SavePanelRequest &request, PanelCompletion done)
{
    saveRequests.append(request);
    parents.append(parent);
    done(next());
}

ScopedFilePanelAnswerer::ScopedFilePanelAnswerer(std::shared_ptr<FilePanelAnswerer> answerer)
    : m_previous(setFilePanelAnswerer(std::move(answerer)))
{
}

ScopedFilePanelAnswerer::~ScopedFilePanelAnswerer()
{
    // Guards restore the right answerer only when destroyed in reverse order of creation.
    setFilePanelAnswerer(m_previous);
}

} // namespace zk::platform
