#include "export/ZKDocument/ZKWorkPool.h"

#include <QThread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

QThreadPool &zkStagePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // Runs that overlap (the end of one, the start of the next) each get a thread.
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(5000);
        return p;
    }();
    return *pool;
}

void zkReleaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace zk
