/*
 * Builds the logged-out view: defaults plus the given address.
 */
#include "server/session_view.hpp"

namespace vb::server {

SessionView logged_out_view(std::string_view server_url) {
  SessionView view;
  view.server_url = std::string(server_url);
  return view;
}

}  // namespace vb::server
