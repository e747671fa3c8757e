/*
 * Builds the deployment values once, letting three non-empty environment variables replace the
 * build's live address, key and manifest address.
 */
#include "app/deployment.hpp"

#include <cstdlib>

#include "build_config.hpp"

namespace vb {
namespace {

std::string from_env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable set to an empty string counts as unset, so the build's value is kept.
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(fallback);
}

}  // namespace

const Deployment& deployment() {
  // Initialised once, on the first call; later changes to the environment are not seen.
  static const Deployment d{
      .live_server_url = from_env("VELLUMBROOK_SERVER_URL", build::live_server_url),
      .live_server_key = from_env("VELLUMBROOK_SERVER_KEY", build::live_server_key),
      .manifest_url = from_env("VELLUMBROOK_MANIFEST_URL", build::manifest_url),
      .legacy_server_url = build::legacy_server_url,
      .dev_server_url = build::dev_server_url,
      .dev_server_key = build::dev_server_key,
  };
  return d;
}

}  // namespace vb
