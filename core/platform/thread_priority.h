// Scheduling priority of the calling thread (Linux keeps a nice value per thread). Lowering it
// is always allowed; raising it again needs a privilege (CAP_SYS_NICE, or RLIMIT_NICE, which is
// 0 by default), so a thread that must run at its old priority again is replaced by a new one
// started from a thread that still has it.
#pragma once

namespace skelvane::platform {

// Lowers the calling thread's priority by `steps` nice steps (to at most 19). False when the
// system refused.
bool lower_this_thread_priority(int steps);

// The calling thread's nice value.
int this_thread_nice();

}  // namespace skelvane::platform
