#pragma once
// Google Drive as a source of the loader.
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"

class HBGDriveProvider : public HBCloudProvider {
    Q_OBJECT
public:
    explicit HBGDriveProvider(QWidget *cloudVC, QObject *parent = nullptr);
    quint64 cloudType() const override { return kCloudTypeGoogleDrive; }
};
