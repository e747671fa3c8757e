#include "base/json/write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vb::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xf]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits, written plainly (whole numbers with ".0")
  // while the decimal point lies at most 16 digits to the right of the first
  // digit or at most 4 zeros before it, else with an exponent.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exp10);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // position of the decimal point relative to the digits
  if (kk >= length && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!empty_) out_.push_back(',');
  if (pretty_) {
    out_.push_back('\n');
    out_.append(depth_ * 2, ' ');
  }
  empty_ = false;
}

void Writer::open(char c) {
  before_value();
  out_.push_back(c);
  ++depth_;
  empty_ = true;
}

void Writer::close(char c) {
  --depth_;
  if (pretty_ && !empty_) {
    out_.push_back('\n');
    out_.append(depth_ * 2, ' ');
  }
  out_.push_back(c);
  empty_ = false;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  if (!empty_) out_.push_back(',');
  if (pretty_) {
    out_.push_back('\n');
    out_.append(depth_ * 2, ' ');
  }
  empty_ = false;
  append_quoted(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::int64(std::int64_t i) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, i).ptr);
}

void Writer::uint64(std::uint64_t u) {
  before_value();
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

void Writer::number(double d) {
  before_value();
  append_double(out_, d);
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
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
