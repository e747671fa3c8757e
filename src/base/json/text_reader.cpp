// Reading JSON text: Boost.JSON's basic_parser tokenizes, our handler feeds
// the reading machine, and errors get our texts with their line and column.
#include <boost/json/basic_parser_impl.hpp>
#include <charconv>

#include "base/json/reader_engine.hpp"

namespace vb::json {

namespace bj = boost::json;

namespace detail {
namespace {

bj::parse_options strict_options() {
  bj::parse_options opt;
  // The reader stops one level beyond kMaxDepth with its own text; the
  // tokenizer, which recurses per level, never goes deeper than that.
  opt.max_depth = kMaxDepth + 1;
  opt.allow_comments = false;
  opt.allow_trailing_commas = false;
  opt.allow_invalid_utf8 = false;
  return opt;
}

struct Handler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  Reader reader;
  std::size_t events = 0;  // completed tokens; the failing one when failed
  bool failed = false;
  std::string part;  // string, key or number text split over several callbacks

  Handler(void* root, const TypeOps& ops) : reader(root, ops) {}

  bool check(bool ok, bj::error_code& ec) {
    if (ok) return true;
    failed = true;
    ec = bj::error::exception;
    return false;
  }
  std::string_view whole(std::string_view tail) {
    if (part.empty()) return tail;
    part.append(tail);
    return part;
  }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code& ec) { ++events; return check(reader.begin(false), ec); }
  bool on_array_end(std::size_t, bj::error_code& ec) { ++events; return check(reader.end(), ec); }
  bool on_object_begin(bj::error_code& ec) { ++events; return check(reader.begin(true), ec); }
  bool on_object_end(std::size_t, bj::error_code& ec) { ++events; return check(reader.end(), ec); }
  bool on_string_part(std::string_view s, std::size_t, bj::error_code&) { part.append(s); return true; }
  bool on_string(std::string_view s, std::size_t, bj::error_code& ec) {
    ++events;
    const bool ok = reader.scalar(Scalar::string(whole(s)));
    part.clear();
    return check(ok, ec);
  }
  bool on_key_part(std::string_view s, std::size_t, bj::error_code&) { part.append(s); return true; }
  bool on_key(std::string_view s, std::size_t, bj::error_code& ec) {
    ++events;
    const bool ok = reader.key(whole(s));
    part.clear();
    return check(ok, ec);
  }
  bool on_number_part(std::string_view s, bj::error_code&) { part.append(s); return true; }
  bool on_int64(std::int64_t i, std::string_view s, bj::error_code& ec) {
    ++events;
    const std::string_view text = whole(s);
    Scalar v = Scalar::int64(i);
    if (i == 0 && text.starts_with('-')) v = Scalar::number(-0.0);  // "-0" is a float
    part.clear();
    return check(reader.scalar(v), ec);
  }
  bool on_uint64(std::uint64_t u, std::string_view, bj::error_code& ec) {
    ++events;
    part.clear();
    return check(reader.scalar(Scalar::uint64(u)), ec);
  }
  bool on_double(double d, std::string_view s, bj::error_code& ec) {
    ++events;
    // Correctly rounded from the text; beyond the double range the parser's value (infinity or zero).
    const std::string_view text = whole(s);
    double exact = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), exact);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size()) d = exact;
    part.clear();
    return check(reader.scalar(Scalar::number(d)), ec);
  }
  bool on_bool(bool b, bj::error_code& ec) { ++events; return check(reader.scalar(Scalar::boolean(b)), ec); }
  bool on_null(bj::error_code& ec) { ++events; return check(reader.scalar(Scalar::null()), ec); }
  bool on_comment_part(std::string_view, bj::error_code&) { return true; }
  bool on_comment(std::string_view, bj::error_code&) { return true; }
};

// Accepts every token: used to find where the tokenizer itself stops.
struct NullHandler {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return true; }
  bool on_array_end(std::size_t, bj::error_code&) { return true; }
  bool on_object_begin(bj::error_code&) { return true; }
  bool on_object_end(std::size_t, bj::error_code&) { return true; }
  bool on_string_part(std::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_string(std::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key_part(std::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_key(std::string_view, std::size_t, bj::error_code&) { return true; }
  bool on_number_part(std::string_view, bj::error_code&) { return true; }
  bool on_int64(std::int64_t, std::string_view, bj::error_code&) { return true; }
  bool on_uint64(std::uint64_t, std::string_view, bj::error_code&) { return true; }
  bool on_double(double, std::string_view, bj::error_code&) { return true; }
  bool on_bool(bool, bj::error_code&) { return true; }
  bool on_null(bj::error_code&) { return true; }
  bool on_comment_part(std::string_view, bj::error_code&) { return true; }
  bool on_comment(std::string_view, bj::error_code&) { return true; }
};

bool prefix_fails(std::string_view text, std::size_t n) {
  // Only prefixes up to a syntax error that came before the nesting limit are tried.
  bj::basic_parser<NullHandler> p(strict_options());
  bj::error_code ec;
  p.write_some(true, text.data(), n, ec);
  return static_cast<bool>(ec);
}

// Offset of the byte where the tokenizer rejects the text (text.size() when
// only the end of input is missing): the shortest failing prefix, found by
// bisection. Runs on the error path only.
std::size_t offending_byte(std::string_view text) {
  if (!prefix_fails(text, text.size())) return text.size();
  std::size_t lo = 0, hi = text.size();  // prefix lo passes, prefix hi fails
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (prefix_fails(text, mid)) hi = mid; else lo = mid;
  }
  return hi - 1;
}

Error at_offset(std::string description, std::string_view text, std::size_t offset) {
  const auto pos = position_of(text, offset);
  return Error{std::move(description), pos.line, pos.column};
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::expected<void, Error> read_text(std::string_view text, void* target, const TypeOps& ops) {
  bj::basic_parser<Handler> parser(strict_options(), target, ops);
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  auto& h = parser.handler();
  if (h.failed) {
    const auto [start, end] = event_token(text, h.events);
    std::size_t offset = end;
    switch (h.reader.error_at()) {
      case Reader::At::Start: offset = start; break;
      case Reader::At::End: break;
      case Reader::At::AfterInRecord:
        while (offset < text.size() && is_json_space(text[offset])) ++offset;
        if (offset < text.size() && text[offset] == '}') ++offset;
        break;
    }
    return std::unexpected(at_offset(h.reader.error(), text, offset));
  }
  if (ec) {
    const std::size_t offset = offending_byte(text);
    const std::size_t column_at = offset < text.size() ? offset + 1 : offset;
    std::string description = ec == bj::error::illegal_trailing_surrogate ? "lone leading surrogate in hex escape"
                                                                          : syntax_error_text(text, offset);
    return std::unexpected(at_offset(std::move(description), text, column_at));
  }
  std::size_t rest = used;
  while (rest < text.size() && is_json_space(text[rest])) ++rest;
  if (rest < text.size()) {
    // "01": the tokenizer ends the number at the leading zero.
    const bool leading_zero = rest == used && rest > 0 && text[rest - 1] == '0' && text[rest] >= '0' && text[rest] <= '9';
    return std::unexpected(at_offset(leading_zero ? "invalid number" : "trailing characters", text, rest + 1));
  }
  return {};
}

}  // namespace detail

std::string Error::text() const {
  if (line == 0) return description;
  return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, Error> parse(std::string_view text) { return read<Value>(text); }

}  // namespace vb::json
