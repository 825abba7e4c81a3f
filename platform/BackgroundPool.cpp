#include "platform/BackgroundPool.h"

#include <QThread>

#include <algorithm>

namespace zk::platform {

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

} // namespace zk::platform
