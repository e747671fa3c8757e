#include "base/json/write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vb::json {

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Whether one of the eight bytes of w is a control character, '"' or '\\'.
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
  const auto holds_zero_byte = [](std::uint64_t x) { return ((x - ones) & ~x & high) != 0; };
  const bool control = ((w - ones * 0x20) & ~w & high) != 0;  // a byte below 0x20
  return control || holds_zero_byte(w ^ (ones * '"')) || holds_zero_byte(w ^ (ones * '\\'));
}

// At most this many bytes of text are escaped at once: their escaped form
// needs up to six bytes each.
constexpr std::size_t kEscapeChunk = 4096;

// Writes the escaped form of s (without quotes) at p, which has room for six
// bytes per byte of s, and returns the end.
char* escape_into(char* p, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  const char* in = s.data();
  const char* const end = in + s.size();
  for (;;) {
    // Plain bytes are copied eight at a time, then one by one up to the
    // byte that needs an escape (within the next eight) or the end.
    for (std::uint64_t w; end - in >= 8; in += 8, p += 8) {
      std::memcpy(&w, in, 8);
      if (word_needs_escape(w)) break;
      std::memcpy(p, &w, 8);
    }
    while (in != end && !needs_escape(static_cast<unsigned char>(*in))) *p++ = *in++;
    if (in == end) return p;
    const auto c = static_cast<unsigned char>(*in++);
    *p++ = '\\';
    switch (c) {
      case '"': *p++ = '"'; break;
      case '\\': *p++ = '\\'; break;
      case '\b': *p++ = 'b'; break;
      case '\f': *p++ = 'f'; break;
      case '\n': *p++ = 'n'; break;
      case '\r': *p++ = 'r'; break;
      case '\t': *p++ = 't'; break;
      default:
        p = std::copy_n("u00", 3, p);
        *p++ = hex[c >> 4];
        *p++ = hex[c & 0xf];
    }
  }
}

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  while (!s.empty()) {
    const auto chunk = s.substr(0, kEscapeChunk);
    s.remove_prefix(chunk.size());
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + chunk.size() * 6, [&](char* data, std::size_t) {
      return static_cast<std::size_t>(escape_into(data + at, chunk) - data);
    });
  }
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

namespace {

// At most this many bytes make a number's text.
constexpr std::size_t kMaxDoubleText = 32;

// Writes d at p (at most kMaxDoubleText bytes) and returns the end.
char* format_double(char* p, double d) {
  if (!std::isfinite(d)) return std::copy_n("null", 4, p);
  // Shortest round-trip digits, written plainly (whole numbers with ".0")
  // while the decimal point lies at most 16 digits to the right of the first
  // digit or at most 4 zeros before it, else with an exponent.
  char sci_buf[32];
  const auto res = std::to_chars(sci_buf, sci_buf + sizeof sci_buf, d, std::chars_format::scientific);
  std::string_view sci(sci_buf, static_cast<std::size_t>(res.ptr - sci_buf));  // "-1.2345e-07"
  if (sci.front() == '-') {
    *p++ = '-';
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  char digits[24];  // the significant digits without the point: at most 17
  int n = 0;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits[n++] = c;
  int exp10 = 0;
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp10);
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  if (kk >= n && kk <= 16) {
    p = std::copy_n(digits, n, p);
    p = std::fill_n(p, kk - n, '0');
    return std::copy_n(".0", 2, p);
  }
  if (kk > 0 && kk <= 16) {
    p = std::copy_n(digits, kk, p);
    *p++ = '.';
    return std::copy_n(digits + kk, n - kk, p);
  }
  if (kk > -5 && kk <= 0) {
    p = std::copy_n("0.", 2, p);
    p = std::fill_n(p, -kk, '0');
    return std::copy_n(digits, n, p);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    p = std::copy_n(digits + 1, n - 1, p);
  }
  *p++ = 'e';
  return std::to_chars(p, p + 8, kk - 1).ptr;
}

}  // namespace

void append_double(std::string& out, double d) {
  char buf[kMaxDoubleText];
  out.append(buf, format_double(buf, d));
}

std::string Writer::take() {
  out_.resize(size_);
  size_ = 0;
  return std::move(out_);
}

void Writer::grow(std::size_t n) {
  // At least doubled, so that appending stays linear; the new room is not
  // filled, only written.
  const std::size_t capacity = std::max({out_.size() * 2, size_ + n, std::size_t{256}});
  out_.resize_and_overwrite(capacity, [](char*, std::size_t size) { return size; });
}

void Writer::put(std::string_view s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  size_ += s.size();
}

void Writer::put_quoted(std::string_view s) {
  put('"');
  while (!s.empty()) {
    const auto chunk = s.substr(0, kEscapeChunk);
    s.remove_prefix(chunk.size());
    char* p = room(chunk.size() * 6);
    size_ += static_cast<std::size_t>(escape_into(p, chunk) - p);
  }
  put('"');
}

void Writer::line_break() {
  char* p = room(1 + depth_ * 2);
  *p = '\n';
  std::memset(p + 1, ' ', depth_ * 2);
  size_ += 1 + depth_ * 2;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!empty_) put(',');
  if (pretty_) line_break();
  empty_ = false;
}

void Writer::open(char c) {
  before_value();
  put(c);
  ++depth_;
  empty_ = true;
}

void Writer::close(char c) {
  --depth_;
  if (pretty_ && !empty_) line_break();
  put(c);
  empty_ = false;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  if (!empty_) put(',');
  if (pretty_) line_break();
  empty_ = false;
  put_quoted(k);
  put(pretty_ ? ": " : ":");
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  put_quoted(s);
}

void Writer::boolean(bool b) {
  before_value();
  put(b ? "true" : "false");
}

void Writer::int64(std::int64_t i) {
  before_value();
  char* p = room(24);
  size_ += static_cast<std::size_t>(std::to_chars(p, p + 24, i).ptr - p);
}

void Writer::uint64(std::uint64_t u) {
  before_value();
  char* p = room(24);
  size_ += static_cast<std::size_t>(std::to_chars(p, p + 24, u).ptr - p);
}

void Writer::number(double d) {
  before_value();
  char* p = room(kMaxDoubleText);
  size_ += static_cast<std::size_t>(format_double(p, d) - p);
}

void Writer::null() {
  before_value();
  put("null");
}

void Writer::raw(std::string_view json) {
  before_value();
  put(json);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(*v.if_bool()); break;
    case Value::Kind::Int: int64(*v.if_int64()); break;
    case Value::Kind::Uint: uint64(*v.if_uint64()); break;
    case Value::Kind::Double: number(*v.if_double()); break;
    case Value::Kind::String: string(*v.if_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const auto& item : *v.if_array()) value(item);
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, item] : *v.if_object()) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

std::string write(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

std::string write_pretty(const Value& v) {
  Writer w(Writer::Style::Pretty);
  w.value(v);
  return w.take();
}

namespace {

void write_sorted_to(Writer& w, const Value& v) {
  if (const auto* arr = v.if_array()) {
    w.begin_array();
    for (const auto& item : *arr) write_sorted_to(w, item);
    w.end_array();
    return;
  }
  const auto* obj = v.if_object();
  if (!obj) {
    w.value(v);
    return;
  }
  std::vector<const Member*> members;
  members.reserve(obj->size());
  for (const auto& m : *obj) members.push_back(&m);
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::stable_sort(members.begin(), members.end(), [](const Member* a, const Member* b) { return a->first < b->first; });
  w.begin_object();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1]->first == members[i]->first) continue;  // the last one counts
    w.key(members[i]->first);
    write_sorted_to(w, members[i]->second);
  }
  w.end_object();
}

}  // namespace

std::string write_sorted(const Value& v) {
  Writer w;
  write_sorted_to(w, v);
  return w.take();
}

ObjectBuilder& ObjectBuilder::set(std::string key, Value v) {
  members_.insert_or_assign(std::move(key), std::move(v));
  return *this;
}

ObjectBuilder& ObjectBuilder::set(std::string key, const ObjectBuilder& nested) { return set(std::move(key), nested.to_value()); }

Value ObjectBuilder::to_value() const {
  Object obj;
  obj.reserve(members_.size());
  for (const auto& [k, v] : members_) obj.emplace_back(k, v);
  return Value(std::move(obj));
}

std::string ObjectBuilder::dump() const { return write_sorted(to_value()); }

}  // namespace vb::json
