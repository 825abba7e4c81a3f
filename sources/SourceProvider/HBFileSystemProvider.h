#pragma once
// The local file system as a source: open lets the user pick a project package with an open panel
// and hands it to the script's delegate; save lets the user choose a place and a name with a save
// panel and copies the temporary package there. Both panels are sheets on the loader's window.
#include "sources/SourceProvider/HBSourceProvider.h"

inline constexpr char16_t kVornicFileExtension[] = u"vornic";

class HBFileSystemProvider : public HBSourceProvider {
    Q_OBJECT
public:
    explicit HBFileSystemProvider(QObject *parent = nullptr);

    void openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                  HBChangeUIWindowDelegate *uiWindowDelegate) override;
    void saveFileWithName(const QString &name, const QString &tempPath,
                          const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                          HBChangeUIWindowDelegate *uiWindowDelegate) override;

    // The chosen path with ".vornic" appended unless it already ends in exactly ".vornic".
    static QString targetPathForChosenPath(const QString &chosenPath);

    // Copies the package to target through a temporary file in the target's folder that is renamed
    // into place, so the target is either the old file or the complete new one. A folder at the
    // target is never touched. Returns false with a readable reason when nothing was written.
    static bool copyPackage(const QString &packagePath, const QString &target, QString *error);

private:
    void openChosenPath(const QString &path);
    void saveToChosenPath(const QString &chosenPath, const QString &packagePath);
    void showSaveFailure(const QString &target, const QString &reason);
};
