#pragma once
// Makes the Google Drive service for a request (cloud type 1). It lives in a file of its own so
// that the Drive service can be built apart from the rest of the service layer.
#include <memory>

class HBRequest;
class HBService;

std::shared_ptr<HBService> makeGDriveService(const std::shared_ptr<HBRequest> &request);
