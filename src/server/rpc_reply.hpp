// RPC replies taken as plain JSON values rather than typed records: a member
// counts only when it holds the expected JSON type, and anything else reads as
// if it were absent.
#pragma once
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "base/result.hpp"

namespace vb::server {

// The member's text when it is a JSON string, else "" (also when `object` is
// no object).
std::string text_member(const json::Value& object, std::string_view key);

// True only when the member is the JSON boolean true.
bool is_true_member(const json::Value& object, std::string_view key);

// Reads a payload whose `ok` says whether the RPC did its work. Answers the
// parsed value when `ok` is the boolean true; otherwise fails with `error`
// when it is a JSON string (an empty one included), else with `refusal`. A
// payload that is not JSON fails with the reader's description and position.
Result<json::Value> read_ok_reply(std::string_view payload, std::string_view refusal);

}  // namespace vb::server
