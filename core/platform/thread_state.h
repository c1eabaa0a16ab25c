// What system libraries keep for each thread, released by the thread itself.
#pragma once

namespace skelvane::platform {

// Frees what OpenSSL keeps for the calling thread (its random generators, its error queue). A
// thread that used libssh2 or libcurl calls it last, before it reports that it is done: left to
// the thread's exit, the memory is still being freed while the caller already goes on (and a
// process that ends then counts it as lost). A later use in the same thread starts afresh.
void release_thread_state();

}  // namespace skelvane::platform
