/*
 * Gives the request base its virtual destructor, used when requests are destroyed through
 * HBRequest.
 */
#include "sources/SourceProvider/ViewControllers/ViewModel/Request/HBRequest.h"

HBRequest::~HBRequest() = default;
