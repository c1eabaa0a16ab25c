// Keeping this process's memory out of core files and out of reach of other processes of the
// user: it holds decrypted passwords and the key that protects them. A non-dumpable process
// writes no core file, and only a holder of CAP_SYS_PTRACE may trace it or read its memory
// through /proc (its /proc files then belong to root).
#pragma once

namespace skelvane::platform {

// Makes the process non-dumpable and its core-file limit 0, keeping the limit it had for the
// programs it starts. Called first thing in main, before any secret is read; starts no thread.
void forbid_core_dumps();

// In a forked child before exec: the core-file limit the process started with, so the shell
// and ssh of a terminal keep the user's own. One system call, safe between fork and exec.
void restore_core_limit_in_child();

}  // namespace skelvane::platform
