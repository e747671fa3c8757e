// JSON writers: a streaming writer (compact or pretty), an object builder
// whose members come out in ascending byte order, and string quoting.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json/value.hpp"

namespace vb::json {

// Appends s as a JSON string: `"` and `\` escaped, \b \f \n \r \t, other
// control characters as \u00XX (lower-case hex); everything else, "/" and
// non-ASCII included, as it is. s is expected to be UTF-8.
void append_quoted(std::string& out, std::string_view s);
std::string quote(std::string_view s);

// Shortest text that reads back as d, a whole number with ".0": 1.0, 0.1,
// 1e300, 1.5e-7, -0.0. Non-finite values give "null".
void append_double(std::string& out, double d);

// Streaming writer. Members come out in the order they are written.
//   Writer w;
//   w.begin_object(); w.key("ok"); w.boolean(true); w.end_object();
//   std::string text = w.take();
// The pretty style indents by two spaces, writes "key": value and no final
// line break; empty containers stay "{}" / "[]".
class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : pretty_(style == Style::Pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void string(std::string_view s);
  void boolean(bool b);
  void int64(std::int64_t i);
  void uint64(std::uint64_t u);
  void number(double d);  // non-finite: null
  void null();
  // Already serialized JSON text, inserted as one value.
  void raw(std::string_view json);
  // A parsed value, members in their order.
  void value(const Value& v);

  // key(k) followed by the member's value through write_json.
  template <class T>
  void member(std::string_view k, const T& v);

  // The text written so far.
  std::string_view str() const { return {out_.data(), size_}; }
  std::string take();

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void line_break();
  // Room for n more bytes at the end of the text; put() advances over them.
  char* room(std::size_t n) {
    if (out_.size() - size_ < n) grow(n);
    return out_.data() + size_;
  }
  void grow(std::size_t n);
  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(std::string_view s);
  void put_quoted(std::string_view s);

  // The text is out_[0, size_); the rest of out_ is room, grown ahead.
  std::string out_;
  std::size_t size_ = 0;
  bool pretty_ = false;
  bool after_key_ = false;
  std::size_t depth_ = 0;
  bool empty_ = true;  // the innermost open container has no entry yet
};

// write_json for plain values; records declare their own
// `void write_json(vb::json::Writer&, const T&)` next to the struct (a record
// with a json_record description: through write_record, base/json/read.hpp).
inline void write_json(Writer& w, std::string_view s) { w.string(s); }
inline void write_json(Writer& w, const std::string& s) { w.string(s); }
inline void write_json(Writer& w, const char* s) { w.string(s); }
inline void write_json(Writer& w, bool b) { w.boolean(b); }
inline void write_json(Writer& w, double d) { w.number(d); }
inline void write_json(Writer& w, const Value& v) { w.value(v); }
inline void write_json(Writer& w, std::nullptr_t) { w.null(); }
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
void write_json(Writer& w, I i) {
  if constexpr (std::is_signed_v<I>) w.int64(i); else w.uint64(i);
}
template <class T>
void write_json(Writer& w, const std::optional<T>& o) {
  if (o) write_json(w, *o); else w.null();
}
template <class T>
void write_json(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

template <class T>
void Writer::member(std::string_view k, const T& v) {
  key(k);
  write_json(*this, v);
}

// Compact JSON text of anything with a write_json.
template <class T>
std::string to_json(const T& v) {
  Writer w;
  write_json(w, v);
  return w.take();
}

// Compact text of a value, members in their order.
std::string write(const Value& v);
// Pretty text of a value (two-space indentation, no final line break).
std::string write_pretty(const Value& v);
// Compact text with the members of every object in ascending byte order of
// their names (a name given twice: the last one counts).
std::string write_sorted(const Value& v);

// Builds one JSON object member by member; written compact with the members
// in ascending byte order of their names whatever the insertion order, nested
// objects alike (request bodies and RPC payloads).
//   std::string body = ObjectBuilder().set("user_id", id).set("accept", true).dump();
class ObjectBuilder {
 public:
  // Adds a member or replaces one of the same name.
  ObjectBuilder& set(std::string key, Value v);
  ObjectBuilder& set(std::string key, const ObjectBuilder& nested);
  bool empty() const { return members_.empty(); }
  Value to_value() const;
  std::string dump() const;

 private:
  std::map<std::string, Value, std::less<>> members_;
};

}  // namespace vb::json
