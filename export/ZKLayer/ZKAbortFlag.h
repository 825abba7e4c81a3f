#pragma once
// The export's one abort flag for the whole process: cleared when a run starts, set by the
// processing window's Cancel, read by the run between layers. Safe from any thread.
namespace zk {

bool isAbort();
void setIsAbort(bool abort);

} // namespace zk
