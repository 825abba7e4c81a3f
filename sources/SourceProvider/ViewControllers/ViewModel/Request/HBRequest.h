#pragma once
// The job a cloud source hands to its service: what to open or what to save, and on which cloud.
// The cloud source makes the request, the list pane fills in the user's choices and the service
// reads them when the transfer starts.
#include <QString>
#include <QtGlobal>

// Cloud types: 1 Google Drive, 2 Dropbox; the service manager takes any other value as Dropbox.
inline constexpr quint64 kCloudTypeGoogleDrive = 1;
inline constexpr quint64 kCloudTypeDropbox = 2;

class HBRequest {
public:
    virtual ~HBRequest();

    // 0 after creation; set by the cloud source.
    quint64 cloudType() const { return m_cloudType; }
    void setCloudType(quint64 cloudType) { m_cloudType = cloudType; }

private:
    quint64 m_cloudType = 0;
};
