/*
 * Gives Value its numeric access and member lookup, and forms the descriptions of received values
 * used in "invalid type" and "invalid value" reasons. The two describe overloads, for a Value and
 * for a scalar event, give the same wording for the same kind, so the text reader and the Value
 * walker report alike. Strings are quoted with escapes by append_debug_string, and floats are
 * spelled by append_float_reason.
 */
#include "base/json/value.hpp"

#include <cmath>
#include <cstdio>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace vb::json {

// Integers convert to the nearest double, so a Uint such as 18446744073709551615 becomes 2^64.
bool Value::get_number(double& out) const {
  switch (kind()) {
    case Kind::Int: out = static_cast<double>(*if_int64()); return true;
    case Kind::Uint: out = static_cast<double>(*if_uint64()); return true;
    case Kind::Double: out = *if_double(); return true;
    default: return false;
  }
}

// A linear scan that returns the first member with that name, in document order.
const Value* Value::find(std::string_view key) const {
  const auto* obj = if_object();
  if (!obj) return nullptr;
  for (const auto& [k, v] : *obj)
    if (k == key) return &v;
  return nullptr;
}

// Reuses the const scan; since *this is non-const here, the result may be written through.
Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

namespace {

// A received text as it appears in a reason: in double quotes, with quotes,
// backslashes and control characters escaped.
void append_debug_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// NaN and the infinities are spelled out here; finite values use append_double.
void append_float_reason(std::string& out, double d) {
  out += "floating point `";
  if (std::isnan(d)) out += "NaN";
  else if (std::isinf(d)) out += d < 0 ? "-inf" : "inf";
  else append_double(out, d);
  out += "`";
}

}  // namespace

// Containers are named only by kind ("sequence" or "map"), without their contents.
std::string describe(const Value& v) {
  std::string out;
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return *v.if_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return "integer `" + std::to_string(*v.if_int64()) + "`";
    case Value::Kind::Uint: return "integer `" + std::to_string(*v.if_uint64()) + "`";
    case Value::Kind::Double: append_float_reason(out, *v.if_double()); return out;
    case Value::Kind::String:
      out = "string ";
      append_debug_string(out, *v.if_string());
      return out;
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return out;
}

namespace detail {

// Mirrors describe(const Value&) for scalar events, so both paths give identical reasons.
std::string describe(const Scalar& s) {
  std::string out;
  switch (s.kind) {
    case Scalar::Kind::Null: return "null";
    case Scalar::Kind::Bool: return s.b ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Int: return "integer `" + std::to_string(s.i) + "`";
    case Scalar::Kind::Uint: return "integer `" + std::to_string(s.u) + "`";
    case Scalar::Kind::Double: append_float_reason(out, s.d); return out;
    case Scalar::Kind::String:
      out = "string ";
      append_debug_string(out, s.s);
      return out;
  }
  return out;
}

}  // namespace detail

}  // namespace vb::json
