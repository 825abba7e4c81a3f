#include "export/ZKLayer/ZKAbortFlag.h"

#include <atomic>

namespace zk {

namespace {
// One atomic flag, created on first use as a function-local static, which isAbort reads and
// setIsAbort writes.
std::atomic<bool> &abortFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}
} // namespace

bool isAbort()
{
    return abortFlag().load();
}

void setIsAbort(bool abort)
{
    abortFlag().store(abort);
}

} // namespace zk
