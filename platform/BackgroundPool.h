#pragma once
// Threads of our own for work that may block: reading a package before it is sent, removing a
// saved package, an export's stages. Qt's global pool is not ours to hold: its raster engine hands
// large fills to it and waits for them, on any thread that paints (the windows' included), so a
// global-pool thread held by our work stalls drawing, and on a one-core machine (one such
// thread) stops it for good.
#include <QThreadPool>

namespace zk::platform {

// Never destroyed: its threads are not joined while static objects go away. Its size does not
// follow the number of cores, as its work mostly waits rather than computes.
QThreadPool &backgroundPool();

} // namespace zk::platform
