// Error positions over JSON text that the tokenizer accepted up to the
// failure: a small token walker, run only when a read fails.
#include <vector>

#include "base/json/reader_engine.hpp"

namespace vb::json::detail {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
bool is_letter(char c) { return c >= 'a' && c <= 'z'; }

// End of the string token that starts at text[start] == '"' (text.size() when unterminated).
std::size_t string_end(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  while (i < text.size()) {
    // A backslash skips itself and the next byte, so an escaped quote never ends the string; a
    // backslash as the last byte pushes i past the end and the string counts as unterminated.
    if (text[i] == '\\') i += 2;
    else if (text[i] == '"') return i + 1;
    else ++i;
  }
  return text.size();
}

// End of the token starting at i (i is not white space).
std::size_t token_end(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (c == '"') return string_end(text, i);
  // A byte that is neither a quote, a number character nor a lowercase letter (a bracket, comma or
  // colon) is a token of one byte; for example "tru1" ends its word token at the digit.
  std::size_t j = i + 1;
  if (is_number_char(c)) {
    while (j < text.size() && is_number_char(text[j])) ++j;
  } else if (is_letter(c)) {
    while (j < text.size() && is_letter(text[j])) ++j;
  }
  return j;
}

}  // namespace

TextPosition position_of(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return {line, offset - line_start};
}

std::pair<std::size_t, std::size_t> event_token(std::string_view text, std::size_t n) {
  std::size_t i = 0, seen = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Commas and colons are skipped, so n counts from 1 over brackets, strings, numbers and words
    // only; an n past the last token gives the pair (size, size).
    if (is_space(c) || c == ',' || c == ':') {
      ++i;
      continue;
    }
    const std::size_t end = token_end(text, i);
    if (++seen == n) return {i, end};
    i = end;
  }
  return {text.size(), text.size()};
}

std::string syntax_error_text(std::string_view text, std::size_t offset) {
  // Walk the complete tokens before the offending byte, keeping the open
  // containers and the last structural token, to say what was expected.
  std::vector<char> open;
  char last = 0;          // last token: '{' '[' ':' ',' 'k' (key) 'v' (value) or 0
  std::size_t last_start = 0, last_end = 0;
  std::size_t i = 0;
  while (i < offset) {
    const char c = text[i];
    if (is_space(c)) {
      ++i;
      continue;
    }
    const std::size_t end = token_end(text, i);
    // The token either runs past the offset, or it is a string that reaches the end of the text
    // without a closing quote, which also covers a lone quote as the last byte.
    if (end > offset || (end == offset && offset == text.size() && c == '"' && (end - i < 2 || text[end - 1] != '"'))) {
      // The offending byte lies inside this token.
      if (c == '"') {
        if (offset >= text.size()) return "EOF while parsing a string";
        for (std::size_t j = i + 1; j < offset; ++j) {
          if (text[j] != '\\') continue;
          if (offset == j + 1 || (text[j + 1] == 'u' && offset <= j + 5)) return "invalid escape";
          ++j;
        }
        if (offset >= i + 7 && text[offset - 6] == '\\' && text[offset - 5] == 'u' &&
            (text[offset - 4] == 'd' || text[offset - 4] == 'D') &&
            std::string_view("89abAB").find(text[offset - 3]) != std::string_view::npos)
          return "unexpected end of hex escape";
        const auto b = static_cast<unsigned char>(text[offset]);
        if (b < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
        if (b == '\\') return "invalid escape";
        return "invalid unicode code point";
      }
      if (is_number_char(c)) return offset >= text.size() ? "EOF while parsing a value" : "invalid number";
      if (is_letter(c)) return offset >= text.size() ? "EOF while parsing a value" : "expected ident";
      // Other tokens fall through to the check of what the structure expected next.
      break;
    }
    switch (c) {
      case '{': case '[': open.push_back(c); last = c; break;
      case '}': case ']': if (!open.empty()) open.pop_back(); last = 'v'; break;
      case ',': last = ','; break;
      case ':': last = ':'; break;
      // A string right after '{' or ',' inside an object is a key; anywhere else it is a value.
      case '"': last = (!open.empty() && open.back() == '{' && (last == '{' || last == ',')) ? 'k' : 'v'; break;
      default: last = 'v';
    }
    last_start = i;
    last_end = end;
    i = end;
  }
  // A number or word ending exactly at the offset may itself be malformed: in "[1.]" the token
  // "1." ends without a digit, and "nul" is no literal.
  if (last == 'v' && last_end == offset && last_end > last_start) {
    const char first = text[last_start];
    const char tail = text[last_end - 1];
    if (is_number_char(first) && !(tail >= '0' && tail <= '9')) return offset >= text.size() ? "EOF while parsing a value" : "invalid number";
    if (is_letter(first)) {
      const std::string_view word = text.substr(last_start, last_end - last_start);
      if (word != "true" && word != "false" && word != "null") return offset >= text.size() ? "EOF while parsing a value" : "expected ident";
    }
  }
  const char top = open.empty() ? 0 : open.back();
  if (offset >= text.size()) {
    // At the end of the text, after a colon, after a comma in a list, or with nothing read yet, a
    // value is missing; otherwise the innermost open container is unfinished.
    if (last == ':' || last == 0 || (last == ',' && top == '[')) return "EOF while parsing a value";
    return top == '{' ? "EOF while parsing an object" : top == '[' ? "EOF while parsing a list" : "EOF while parsing a value";
  }
  const char c = text[offset];
  switch (last) {
    case 0: case ':': return "expected value";
    case '[': return "expected value";
    case '{': return "key must be a string";
    case 'k': return "expected `:`";
    case ',':
      // After a comma in an object, a '}' means a trailing comma, and anything else is not a key.
      if (top == '{') return c == '}' ? "trailing comma" : "key must be a string";
      return c == ']' ? "trailing comma" : "expected value";
    default:
      if (top == '{') return "expected `,` or `}`";
      if (top == '[') return "expected `,` or `]`";
      // A complete value at top level that is followed by more than white space.
      return "trailing characters";
  }
}

}  // namespace vb::json::detail
