#pragma once
// The save job. Every text is null until it is set.
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBRequest.h"

class HBUploadRequest : public HBRequest {
public:
    // The name to upload under: the export's title, replaced by the list pane's name field.
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &fileName) { m_fileName = fileName; }
    // The temporary package to upload.
    QString tempPath() const { return m_tempPath; }
    void setTempPath(const QString &tempPath) { m_tempPath = tempPath; }
    // The target folder: Dropbox its display path ("/" for the root), Google Drive its file
    // identifier; null means the cloud's root.
    QString parentFolderID() const { return m_parentFolderID; }
    void setParentFolderID(const QString &parentFolderID) { m_parentFolderID = parentFolderID; }
    // The name of a folder to create below parentFolderID.
    QString folderNameToCreate() const { return m_folderNameToCreate; }
    void setFolderNameToCreate(const QString &name) { m_folderNameToCreate = name; }

private:
    QString m_fileName;
    QString m_tempPath;
    QString m_parentFolderID;
    QString m_folderNameToCreate;
};
