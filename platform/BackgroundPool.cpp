#include "platform/BackgroundPool.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace zk::platform {

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        // Never destroyed: its threads are not joined while static objects go away.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        qAddPostRoutine([] { backgroundPool().waitForDone(); });
        return p;
    }();
    return *pool;
}

} // namespace zk::platform
