#include "export/ZKDocument/ZKWorkPool.h"

#include <QThread>

namespace zk {

QThreadPool &zkWorkPool()
{
    static QThreadPool *pool = [] {
        // Never destroyed: a pool's threads must not be joined while static objects go away.
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

} // namespace zk
