/*
 * Lets the user open or save a project package through platform file panels on the loader's
 * window. Open stores the delegates, limits the panel to a single .vornic file, hands the chosen
 * file to the script delegate, asks it to open the file and closes the window. Save stores the
 * delegates, shows a save panel with the suggested name and the .vornic suffix, and copies the
 * temporary package to the chosen place through a temporary file. Success closes the loader
 * through the window delegate; failure shows a warning and keeps both window and package for
 * another try.
 */
#include "sources/SourceProvider/HBFileSystemProvider.h"

#include "platform/FilePanels.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

using zk::platform::consoleLog;

namespace {
const QString &vornic()
{
    // Built once, on first use, from the shared extension constant.
    static const QString extension = QString::fromUtf16(kVornicFileExtension);
    return extension;
}
} // namespace

HBFileSystemProvider::HBFileSystemProvider(QObject *parent)
    : HBSourceProvider(parent)
{
}

void HBFileSystemProvider::openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                                    HBChangeUIWindowDelegate *uiWindowDelegate)
{
    HBSourceProvider::openProviderWithDelegate(delegate, uiWindowDelegate);
    QWidget *window = currentWindow();
    // The delegates are already stored at this point; without a window, only the panel is skipped.
    if (!window) {
        consoleLog(QStringLiteral("HBFileSystemProvider Error becouse currentWindow nil"));
        return;
    }
    zk::platform::OpenPanelRequest request;
    request.allowsMultipleSelection = false;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.canCreateDirectories = false;
    request.allowedFileTypes = QStringList{vornic()};
    QPointer<HBFileSystemProvider> self(this);
    // The panel answers later; self turns the answer into a no-op if the provider was destroyed
    // meanwhile.
    zk::platform::beginOpenPanel(window, request, [self](const zk::platform::PanelResponse &response) {
        if (!self)
            return;
        if (!response.ok) {
            consoleLog(QStringLiteral("HBFileSystemProvider Open was cancelled!"));
            return;
        }
        self->openChosenPath(response.path());
    });
}

void HBFileSystemProvider::openChosenPath(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QPointer<HBFileSystemProvider> self(this);
    documentProvideWithURL(url, false); // the file is the user's own and stays
    // The delegate call may destroy this provider, so self is checked after each outside call
    // before any member is touched.
    if (!self)
        return;
    documentOpenWithURL(url);
    if (!self)
        return;
    // The window is closed directly here, not through the window delegate's closeSelf.
    if (QWidget *window = currentWindow())
        window->close();
}

void HBFileSystemProvider::saveFileWithName(const QString &name, const QString &tempPath,
                                            const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                                            HBChangeUIWindowDelegate *uiWindowDelegate)
{
    HBSourceProvider::saveFileWithName(name, tempPath, delegate, uiWindowDelegate);
    QWidget *window = currentWindow();
    if (!window) {
        consoleLog(QStringLiteral("HBFileSystemProvider Error becouse currentWindow nil"));
        return;
    }
    zk::platform::SavePanelRequest request;
    request.nameFieldLabel = QStringLiteral("Name: ");
    request.canCreateDirectories = true;
    request.nameFieldStringValue = name;
    request.message = QStringLiteral("Save file in: ");
    request.requiredSuffix = vornic();
    QPointer<HBFileSystemProvider> self(this);
    // tempPath is captured by value, so the package path is still at hand when the panel answers.
    zk::platform::beginSavePanel(window, request, [self, tempPath](const zk::platform::PanelResponse &response) {
        // Cancel keeps the window at the chooser and the package where it is.
        if (self && response.ok)
            self->saveToChosenPath(response.path(), tempPath);
    });
}

QString HBFileSystemProvider::targetPathForChosenPath(const QString &chosenPath)
{
    // For example, "/a/proj" becomes "/a/proj.vornic", and "/a/proj.vornic" stays as it is.
    return zk::platform::pathWithRequiredSuffix(chosenPath, vornic());
}

bool HBFileSystemProvider::copyPackage(const QString &packagePath, const QString &target, QString *error)
{
    const QFileInfo targetInfo(target);
    // This is checked before anything is written, so a folder of that name is reported, not
    // replaced.
    if (targetInfo.isDir()) {
        *error = QStringLiteral("A folder named \u201C%1\u201D is already there; it is not replaced.").arg(targetInfo.fileName());
        return false;
    }
    QFile source(packagePath);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The project package could not be read: %1").arg(source.errorString());
        return false;
    }
    QSaveFile out(target);
    // Without the direct-write fallback, a folder where no temporary file can be made makes open
    // fail, instead of writing over the target in place.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    // Copies 1 MiB at a time, so a large package is never held in memory whole.
    constexpr qint64 chunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray bytes = source.read(chunk);
        // An empty read counts as failure only when the file also reports an error.
        if (bytes.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = QStringLiteral("The project package could not be read: %1").arg(source.errorString());
            // Dropping the temporary file keeps a partial copy from ever reaching the target.
            out.cancelWriting();
            return false;
        }
        if (out.write(bytes) != bytes.size()) {
            *error = out.errorString();
            out.cancelWriting();
            return false;
        }
    }
    // commit renames the complete copy into place; until then, the old target is unchanged.
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

void HBFileSystemProvider::saveToChosenPath(const QString &chosenPath, const QString &packagePath)
{
    const QString target = targetPathForChosenPath(chosenPath);
    QString error;
    if (!copyPackage(packagePath, target, &error)) {
        // The package stays, and so does the window, so the user can pick another place.
        consoleLog(QStringLiteral("errorMove = %1").arg(error));
        showSaveFailure(target, error);
        return;
    }
    consoleLog(QStringLiteral("save document successfull"));
    // If the window delegate is gone, the window simply stays open.
    if (auto *ui = uiWindowDelegate())
        ui->closeSelf();
}

void HBFileSystemProvider::showSaveFailure(const QString &target, const QString &reason)
{
    QWidget *window = currentWindow();
    // With no window to attach to, the failure appears only in the log.
    if (!window)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QString(),
                                  QStringLiteral("The project could not be saved as \u201C%1\u201D.")
                                      .arg(QFileInfo(target).fileName()),
                                  QMessageBox::Ok, window);
    alert->setObjectName(QStringLiteral("HBSaveFailedAlert"));
    alert->setInformativeText(reason + QStringLiteral("\n\nThe project is kept: choose another place to save it."));
    // The alert deletes itself when closed, and open() shows it window-modal and returns at once.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}
