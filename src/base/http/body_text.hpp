// Reading a response body as text, the way browsers do.
#pragma once
#include <string>
#include <string_view>

namespace vb::http {

// Decodes body bytes to UTF-8. A UTF-8, UTF-16LE or UTF-16BE byte-order mark
// selects that encoding and is dropped; otherwise the charset parameter of
// the Content-Type value (a WHATWG encoding label, matched without ASCII case
// and surrounding blanks, quoted or not) names the encoding; a missing or
// unknown label means UTF-8. Bytes that do not decode become U+FFFD (for
// UTF-8 one per maximal invalid subpart).
std::string decode_body_text(std::string_view body, std::string_view content_type);

// The charset parameter of a Content-Type value, unquoted, or "" when absent.
std::string content_type_charset(std::string_view content_type);

// Valid UTF-8 stays as it is; each maximal invalid subpart becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace vb::http
