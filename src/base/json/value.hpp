// A parsed JSON value that keeps object members in document order.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vb::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  // Integers are held as int64 when they fit, otherwise as uint64.
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      v_ = static_cast<std::int64_t>(i);
    } else if (static_cast<std::uint64_t>(i) <= static_cast<std::uint64_t>(INT64_MAX)) {
      v_ = static_cast<std::int64_t>(i);
    } else {
      v_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(json::Array a) : v_(std::move(a)) {}
  Value(json::Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  // Int, Uint or Double.
  bool is_number() const { return kind() == Kind::Int || kind() == Kind::Uint || kind() == Kind::Double; }
  // A number written without fraction or exponent that fits 64 bits.
  bool is_integer() const { return kind() == Kind::Int || kind() == Kind::Uint; }

  // Typed access: null when the value has another kind.
  const bool* if_bool() const { return std::get_if<bool>(&v_); }
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const json::Array* if_array() const { return std::get_if<json::Array>(&v_); }
  const json::Object* if_object() const { return std::get_if<json::Object>(&v_); }
  std::string* if_string() { return std::get_if<std::string>(&v_); }
  json::Array* if_array() { return std::get_if<json::Array>(&v_); }
  json::Object* if_object() { return std::get_if<json::Object>(&v_); }
  // Integer within the signed 64-bit range (Int only).
  const std::int64_t* if_int64() const { return std::get_if<std::int64_t>(&v_); }
  // Integer beyond the signed 64-bit range (Uint only; smaller ones are Int).
  const std::uint64_t* if_uint64() const { return std::get_if<std::uint64_t>(&v_); }
  // Number written with fraction or exponent, or beyond 64 bits.
  const double* if_double() const { return std::get_if<double>(&v_); }
  // Any number as a double (integers converted to the nearest double).
  bool get_number(double& out) const;

  // Object member by exact name (null when absent or not an object).
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, json::Array, json::Object> v_;
};

// How a received value reads inside an "invalid type: X, expected Y" reason:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"abc\"", "sequence", "map".
std::string describe(const Value& v);

}  // namespace vb::json
