#pragma once
// What a test's export run leaves behind for the whole process: the controller's finish observer
// and the save window that the run opened. Both go before the next test starts.
#include "export/ZKParsingController/ZKParsingController.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "tests/support/TestSupport.h"

namespace zk::test {

inline void endExportRun()
{
    ZKParsingController::sharedInstance().setFinishObserver({});
    if (HBMainWC *saveWindow = HBController::sharedInstance().mainWC())
        saveWindow->closeSelf();
    waitUntil([] { return HBController::sharedInstance().mainWC() == nullptr; });
}

} // namespace zk::test
