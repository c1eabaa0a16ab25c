/*
 * Lets a thread give back its own OpenSSL state before it ends.
 */
#include "platform/thread_state.h"

#include <openssl/crypto.h>

namespace skelvane::platform {

void release_thread_state() { OPENSSL_thread_stop(); }

}  // namespace skelvane::platform
