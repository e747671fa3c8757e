// Which certificate authorities the launcher's TLS connections trust: the
// system's store, or only the PEM file that SSL_CERT_FILE names when that
// variable is set and not empty (local servers with their own authority, and
// the tests). The HTTP client reads it when it is created, the realtime
// connection at each attempt.
#pragma once
#include <string>

namespace vb {

// The file named by SSL_CERT_FILE, or empty for the system's store.
std::string trusted_ca_file();

}  // namespace vb
