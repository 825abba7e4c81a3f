#pragma once
// The export's abort flag belongs to the whole process: a test that cancels (or a run it starts)
// leaves it set for every later test. The guard clears it for the test and puts the earlier value
// back however the test ends.
#include "export/ZKLayer/ZKAbortFlag.h"

namespace zk::test {

class AbortFlagGuard {
public:
    AbortFlagGuard() : m_before(isAbort()) { setIsAbort(false); }
    ~AbortFlagGuard() { setIsAbort(m_before); }
    AbortFlagGuard(const AbortFlagGuard &) = delete;
    AbortFlagGuard &operator=(const AbortFlagGuard &) = delete;

private:
    bool m_before;
};

} // namespace zk::test
