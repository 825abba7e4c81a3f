#pragma once
// Threads of our own for work that may block: reading a package before it is sent, removing a
// saved package. Qt's global pool is not ours to hold: its raster engine hands large fills to it
// and waits for them, on any thread that paints (the windows' included), so a global-pool thread
// held by our work stalls drawing, and on a one-core machine (one such thread) stops it for good.
#include <QThreadPool>

namespace zk::platform {

// Its size does not follow the number of cores, as its work mostly waits rather than computes.
// Like Qt's global pool, it finishes its work when the application object goes away.
QThreadPool &backgroundPool();

} // namespace zk::platform
