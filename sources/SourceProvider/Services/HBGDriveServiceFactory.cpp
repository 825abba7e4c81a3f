/*
 * Builds the Google Drive service for a request when the service manager asks for one.
 */
#include "sources/SourceProvider/Services/HBServiceFactory.h"

#include "sources/SourceProvider/Services/HBGDriveService.h"

std::shared_ptr<HBService> makeGDriveService(const std::shared_ptr<HBRequest> &request)
{
    return std::make_shared<HBGDriveService>(request);
}
