#pragma once
// Dropbox as a source of the loader.
#include "sources/SourceProvider/CloudProvider/HBCloudProvider.h"

class HBDropboxProvider : public HBCloudProvider {
    Q_OBJECT
public:
    explicit HBDropboxProvider(QWidget *cloudVC, QObject *parent = nullptr);
    quint64 cloudType() const override { return kCloudTypeDropbox; }
};
