// The live values the launcher works against: the build's constants, with
// the live address, key and manifest address overridable from the
// environment (local development and tests point the launcher elsewhere).
#pragma once
#include <string>

namespace vb {

struct Deployment {
  std::string live_server_url;
  std::string live_server_key;
  std::string manifest_url;
  std::string legacy_server_url;
  std::string dev_server_url;
  std::string dev_server_key;
};

// Read once at first use: VELLUMBROOK_SERVER_URL, VELLUMBROOK_SERVER_KEY and
// VELLUMBROOK_MANIFEST_URL replace the live values when set and not empty.
const Deployment& deployment();

}  // namespace vb
