/*
 * Turns HTTP body bytes into UTF-8 text by browser rules. decode_body_text looks for a byte-order
 * mark first. Otherwise it takes the charset parameter from content_type_charset and maps it
 * through find_encoding's table of WHATWG labels to one of the Decoder kinds. It then dispatches
 * to a hand-written decoder (UTF-16, windows-1252, x-user-defined), to iconv for the other legacy
 * encodings, or to repair_utf8. Each decoder writes through append_code_point or copies valid
 * UTF-8, and input that does not decode becomes kReplacement.
 */
#include "base/http/body_text.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "base/text.hpp"

namespace vb::http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Encodes one code point as one to four UTF-8 bytes, chosen by its size; e.g. 0xE9 is below 0x800,
// so it becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9. Callers must pass a scalar value (no
// surrogate, at most 0x10FFFF), and each caller in this file does.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes UTF-16 two bytes per unit in the given byte order; reserve is only a guess at the output
// size. A high surrogate followed by a low one joins into one code point, e.g. D83D then DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit_at = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  std::size_t i = 0;
  // The test i + 1 < size keeps unit_at inside the buffer: a unit is read only when both of its
  // bytes are there.
  while (i + 1 < bytes.size()) {
    const char16_t unit = unit_at(i);
    i += 2;
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_code_point(out, unit);
    } else if (unit <= 0xDBFF && i + 1 < bytes.size() && unit_at(i) >= 0xDC00 && unit_at(i) <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (unit_at(i) - 0xDC00));
      i += 2;
    } else {
      out += kReplacement;  // a lone surrogate; the unit after it is read on its own
    }
  }
  if (i < bytes.size()) out += kReplacement;  // an odd trailing byte
  return out;
}

// windows-1252 as browsers read it (also for the labels latin1, iso-8859-1
// and ascii): 0x80-0x9F from this table, everything else is Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each byte maps to one code point: 0x80-0x9F through the table, every other byte to the code
// point of the same value. Each input byte therefore gives one to three output bytes.
std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_code_point(out, c >= 0x80 && c <= 0x9F ? kWindows1252High[c - 0x80] : c);
  return out;
}

// ASCII bytes stay as they are; each byte from 0x80 up maps to 0xF780 plus its offset above 0x80.
// So 0x80 becomes U+F780 and 0xFF becomes U+F7FF, each three bytes of UTF-8.
std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) append_code_point(out, c < 0x80 ? c : 0xF780 + (c - 0x80));
  return out;
}

// Legacy encodings through glibc's iconv; a byte that does not decode
// becomes U+FFFD and decoding goes on with the next byte.
std::string decode_iconv(std::string_view bytes, const char* from) {
  // When iconv cannot open this conversion, the body is read as UTF-8 instead of failing.
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return repair_utf8(bytes);
  std::string out;
  std::array<char, 4096> buffer;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  // Each round converts as much as fits in the buffer and appends what was written, whether or not
  // iconv stopped early.
  while (in_left > 0) {
    char* dst = buffer.data();
    std::size_t dst_left = buffer.size();
    const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer.data(), buffer.size() - dst_left);
    // A result other than -1 means all input was consumed, so the loop ends.
    if (r != static_cast<std::size_t>(-1)) continue;
    // E2BIG only means the buffer filled; the next round starts on an empty one.
    if (errno == E2BIG) continue;
    out += kReplacement;
    if (errno == EINVAL) break;  // cut off at the end
    ++in;                        // EILSEQ
    --in_left;
    // After one byte of an invalid sequence is skipped, the state is reset so the next byte is
    // read from the initial state. Any errno other than E2BIG and EINVAL takes this path too.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // A final call with no input flushes any output iconv still holds before the descriptor is
  // closed.
  char* dst = buffer.data();
  std::size_t dst_left = buffer.size();
  iconv(cd, nullptr, nullptr, &dst, &dst_left);
  out.append(buffer.data(), buffer.size() - dst_left);
  iconv_close(cd);
  return out;
}

// How a matched label is decoded; Iconv is the only kind that uses the entry's iconv_name.
enum class Decoder { Utf8, Utf16LE, Utf16BE, Windows1252, UserDefined, Replacement, Iconv };

// One encoding: its decoder kind, the iconv name for Iconv entries (nullptr otherwise), and its
// labels. The labels are all lower case because find_encoding lowercases the key before comparing.
struct Encoding {
  Decoder decoder;
  const char* iconv_name;  // for Decoder::Iconv
  std::initializer_list<std::string_view> labels;
};

// The WHATWG Encoding Standard's labels, with the iconv name that decodes
// each encoding the closest.
const std::initializer_list<Encoding> kEncodings = {
    {Decoder::Utf8, nullptr, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {Decoder::Iconv, "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {Decoder::Iconv, "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"}},
    {Decoder::Iconv, "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"}},
    {Decoder::Iconv, "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"}},
    {Decoder::Iconv, "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {Decoder::Iconv, "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {Decoder::Iconv, "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {Decoder::Iconv, "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual", "csiso88598i", "iso-8859-8-i", "logical"}},
    {Decoder::Iconv, "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {Decoder::Iconv, "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {Decoder::Iconv, "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {Decoder::Iconv, "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {Decoder::Iconv, "ISO-8859-16", {"iso-8859-16"}},
    {Decoder::Iconv, "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {Decoder::Iconv, "KOI8-U", {"koi8-ru", "koi8-u"}},
    {Decoder::Iconv, "MACINTOSH", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {Decoder::Iconv, "WINDOWS-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {Decoder::Iconv, "CP1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {Decoder::Iconv, "CP1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {Decoder::Windows1252, nullptr,
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
      "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {Decoder::Iconv, "CP1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {Decoder::Iconv, "CP1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
      "l5", "latin5", "windows-1254", "x-cp1254"}},
    {Decoder::Iconv, "CP1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {Decoder::Iconv, "CP1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {Decoder::Iconv, "CP1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {Decoder::Iconv, "CP1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {Decoder::Iconv, "MAC-CYRILLIC", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {Decoder::Iconv, "GB18030",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk",
      "gb18030"}},
    {Decoder::Iconv, "BIG5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {Decoder::Iconv, "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {Decoder::Iconv, "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {Decoder::Iconv, "WINDOWS-31J",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {Decoder::Iconv, "CP949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {Decoder::Replacement, nullptr,
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {Decoder::Utf16BE, nullptr, {"unicodefffe", "utf-16be"}},
    {Decoder::Utf16LE, nullptr,
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {Decoder::UserDefined, nullptr, {"x-user-defined"}},
};

// Only these five ASCII blanks count, and the test looks at single bytes, never at other Unicode
// spaces.
bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii_whitespace(std::string_view s) {
  while (!s.empty() && is_ascii_whitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_whitespace(s.back())) s.remove_suffix(1);
  return s;
}

// Trims and lowercases the label, then scans the entries in order and returns the first whose
// labels hold the key, or nullptr. The empty string that content_type_charset returns when there
// is no charset matches nothing, since every label is non-empty.
const Encoding* find_encoding(std::string_view label) {
  const std::string key = text::ascii_lower(trim_ascii_whitespace(label));
  for (const auto& e : kEncodings) {
    for (auto l : e.labels) {
      if (l == key) return &e;
    }
  }
  return nullptr;
}

}  // namespace

// Copies s, keeping each well-formed UTF-8 sequence byte for byte and writing kReplacement for
// each stray byte or broken sequence.
std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // need counts continuation bytes, and lo and hi narrow only the first of them. After E0 it
    // must be A0-BF and after F0 90-BF (no overlong forms). After ED it must be 80-9F (no
    // surrogates), and after F4 80-8F (nothing past U+10FFFF).
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool complete = true;
    // On a bad byte the loop breaks before ++j, so j stays on that byte; at the end of the input j
    // stays at n.
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n) {
        complete = false;
        break;
      }
      const auto c = static_cast<unsigned char>(s[j]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
        complete = false;
        break;
      }
    }
    if (complete) {
      out.append(s.substr(i, j - i));
    } else {
      out += kReplacement;  // the maximal subpart read so far; the offending byte starts over
    }
    // Resuming at j restarts at the byte that broke the sequence, e.g. E2 82 41 gives one
    // replacement for E2 82 and then copies 41.
    i = j;
  }
  return out;
}

// Walks the parameters after the first ';' and returns the value of the first one whose trimmed,
// lowercased name is charset. For example, text/html; Charset="ISO-8859-2" gives ISO-8859-2, with
// its case kept.
std::string content_type_charset(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos && pos < content_type.size()) {
    ++pos;  // past ';'
    while (pos < content_type.size() && is_ascii_whitespace(content_type[pos])) ++pos;
    const std::size_t name_end = content_type.find_first_of(";=", pos);
    const std::string_view name = content_type.substr(pos, name_end == std::string_view::npos ? std::string_view::npos : name_end - pos);
    // A parameter with neither '=' nor ';' after it is the last one, so no charset can follow.
    if (name_end == std::string_view::npos) return "";
    pos = name_end;
    // A parameter without '=' is skipped; pos stays on its ';', which the next round steps past.
    if (content_type[pos] == ';') continue;
    ++pos;  // past '='
    std::string value;
    if (pos < content_type.size() && content_type[pos] == '"') {
      ++pos;
      while (pos < content_type.size() && content_type[pos] != '"') {
        // Inside quotes a backslash takes the next byte literally; without a closing quote the
        // value runs to the end.
        if (content_type[pos] == '\\' && pos + 1 < content_type.size()) ++pos;
        value.push_back(content_type[pos++]);
      }
      // Anything between the closing quote and the next ';' is ignored; npos ends the loop.
      pos = content_type.find(';', pos);
    } else {
      const std::size_t end = content_type.find(';', pos);
      // An unquoted value runs to the next ';' with blanks trimmed, and it may be empty.
      value = std::string(trim_ascii_whitespace(content_type.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos)));
      pos = end;
    }
    if (text::ascii_lower(trim_ascii_whitespace(name)) == "charset") return value;
  }
  return "";
}

// The byte-order marks are tested before the charset, so a mark overrides the Content-Type label
// and is dropped from the text.
std::string decode_body_text(std::string_view body, std::string_view content_type) {
  if (body.starts_with("\xEF\xBB\xBF")) return repair_utf8(body.substr(3));
  if (body.starts_with("\xFE\xFF")) return decode_utf16(body.substr(2), true);
  if (body.starts_with("\xFF\xFE")) return decode_utf16(body.substr(2), false);

  const Encoding* encoding = find_encoding(content_type_charset(content_type));
  // A null entry maps to Utf8, so the Iconv case below only ever reads iconv_name from a matched
  // entry.
  switch (encoding ? encoding->decoder : Decoder::Utf8) {
    case Decoder::Utf8: return repair_utf8(body);
    case Decoder::Utf16LE: return decode_utf16(body, false);
    case Decoder::Utf16BE: return decode_utf16(body, true);
    case Decoder::Windows1252: return decode_windows1252(body);
    case Decoder::UserDefined: return decode_user_defined(body);
    // The Replacement kind gives one replacement for a whole non-empty body and nothing for an
    // empty one.
    case Decoder::Replacement: return body.empty() ? std::string() : std::string(kReplacement);
    case Decoder::Iconv: return decode_iconv(body, encoding->iconv_name);
  }
  // Each of the seven enumerators returns inside the switch; this line gives a value for an enum
  // holding none of them.
  return repair_utf8(body);
}

}  // namespace vb::http
