// The built-in root certificate authorities the update check trusts (PEM), embedded at build
// time from the ca-certificates bundle; the system's store is never consulted.
#pragma once

#include <string_view>

namespace skelvane::app {

std::string_view root_certificates_pem();

}  // namespace skelvane::app
