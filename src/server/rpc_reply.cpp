/*
 * Reads RPC replies as untyped JSON. The two member helpers treat a missing member, or one of
 * another type, as absent, and read_ok_reply uses is_true_member and the `error` member to accept
 * or refuse a payload.
 */
#include "server/rpc_reply.hpp"

#include <utility>

#include "base/json/parse.hpp"

namespace vb::server {

std::string text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  const std::string* s = v != nullptr ? v->if_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

bool is_true_member(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  const bool* b = v != nullptr ? v->if_bool() : nullptr;
  return b != nullptr && *b;
}

Result<json::Value> read_ok_reply(std::string_view payload, std::string_view refusal) {
  auto reply = json::parse(payload);
  if (!reply) return fail(reply.error().text());
  // Only the boolean true counts, so "ok": "true" or "ok": 1 falls through to the refusal paths.
  if (is_true_member(*reply, "ok")) return std::move(*reply);
  if (const json::Value* error = reply->find("error"); error != nullptr && error->is_string()) {
    return fail(*error->if_string());
  }
  return fail(std::string(refusal));
}

}  // namespace vb::server
