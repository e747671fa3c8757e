#include "base/http/transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/text.hpp"

namespace vb::http::detail {

namespace {

constexpr long kMaxRedirects = 10;
// Far beyond any request of the launcher, and well below curl's own limit.
constexpr std::size_t kMaxRequestHead = 512 * 1024;

bool holds_line_break_or_nul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

// Header lines are sent verbatim, so a CR, LF or NUL in a name or value from
// outside would let it add headers of its own; such a request is refused.
// So is one whose head curl could not build (it reports "Out of memory"
// beyond 1 MiB): a token or an address from outside may be that long.
Status check_headers(const Request& request) {
  if (request.method.empty() || request.method.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos)
    return fail("the request method is empty or holds a blank, a line break or NUL");
  std::size_t head_bytes = request.method.size() + request.url.size();
  for (const auto& h : request.headers) {
    if (h.name.empty() || holds_line_break_or_nul(h.name) || h.name.find_first_of(": \t") != std::string::npos)
      return fail("a request header name is empty or holds a colon, a blank, a line break or NUL");
    if (holds_line_break_or_nul(h.value))
      return fail("the value of request header `" + h.name + "` holds a line break or NUL");
    head_bytes += h.name.size() + h.value.size() + 4;
  }
  if (head_bytes > kMaxRequestHead)
    return fail("the request's address and headers take more than " + std::to_string(kMaxRequestHead) + " bytes");
  return {};
}

// "HTTP/1.1 200 OK", "HTTP/2 404": the status code, 0 when there is none.
int status_of(std::string_view status_line) {
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
  int code = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

void append_header_line(Headers& headers, std::string_view line) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  if (is_blank(line.front())) {  // obsolete line folding continues the previous value
    if (!headers.empty()) {
      while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
      headers.back().value += ' ';
      headers.back().value += line;
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  headers.push_back(Header{std::string(line.substr(0, colon)), std::string(value)});
}

// A head that curl follows as a redirect: a 3xx status and a Location that is not empty.
bool is_redirect(int status, const Headers& headers) {
  const auto location = find_header(headers, "Location");
  return status >= 300 && status <= 399 && location && !location->empty();
}

// Scheme, host and port, as they decide where a request goes.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(CURLU* url) {
  Origin origin;
  const std::pair<CURLUPart, std::string*> parts[] = {
      {CURLUPART_SCHEME, &origin.scheme}, {CURLUPART_HOST, &origin.host}, {CURLUPART_PORT, &origin.port}};
  for (const auto& [part, out] : parts) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
    *out = text::ascii_lower(value);
    curl_free(value);
  }
  return origin;
}

// Credentials or a body (a password, a token) go only where the caller sent them.
bool carries_secrets(const Request& r) {
  return !r.body.empty() || find_header(r.headers, "Authorization") || find_header(r.headers, "Cookie");
}

// A redirect's target for the request's own check: an absolute Location as
// it was written (curl would rewrite a host such as 2130706433 to
// 127.0.0.1), a scheme-relative one after the current scheme, a relative
// one resolved.
std::string target_as_written(std::string_view location, std::string_view scheme, CURLU* resolved) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const auto colon = location.find(':');
  const bool has_scheme = colon != std::string_view::npos && colon > 0 && kLetters.find(location.front()) != kLetters.npos &&
                          location.substr(0, colon).find_first_not_of(std::string(kLetters) + "0123456789+.-") ==
                              std::string_view::npos;
  if (has_scheme) return std::string(location);
  if (location.starts_with("//")) return std::string(scheme) + ":" + std::string(location);
  char* text = nullptr;
  if (curl_url_get(resolved, CURLUPART_URL, &text, 0) != CURLUE_OK) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Why the redirect of the head just received must not be followed; empty
// when it may. Its target is resolved the way curl resolves it to follow it.
std::string redirect_refusal(Transfer& t, std::string_view location) {
  char* current = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  std::optional<Origin> from, to;
  if (url && current && curl_url_set(url.get(), CURLUPART_URL, current, 0) == CURLUE_OK) {
    from = origin_of(url.get());
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
        CURLUE_OK)
      to = origin_of(url.get());
  }
  if (!from || !to) return "redirect to an address that cannot be read refused";
  if (from->scheme == "https" && to->scheme != "https") return "redirect from https to " + to->scheme + " refused";
  if (*from != *to && carries_secrets(t.request))
    return "redirect to another origin refused: the request carries credentials or a body";
  if (t.request.redirect_check && !t.request.redirect_check(target_as_written(location, from->scheme, url.get())))
    return "redirect to " + std::string(location) + " refused by the request's rule";
  return {};
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {  // a new response (redirect, 100 Continue): its headers start over
    t->receiving_headers.clear();
    t->head_status = status_of(line);
  } else if (line.empty()) {  // the end of a head
    if (!t->request.direct && is_redirect(t->head_status, t->receiving_headers)) {
      t->refusal = redirect_refusal(*t, *find_header(t->receiving_headers, "Location"));
      if (!t->refusal.empty()) {
        t->cause = Error::Cause::RedirectRefused;
        return 0;  // ends the transfer
      }
    } else if (t->head_status >= 200) {
      t->answered = true;
    }
  } else {
    append_header_line(t->receiving_headers, line);
  }
  return size * count;
}

}  // namespace

StreamHead make_head(Transfer& t) {
  StreamHead head;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  head.status = static_cast<int>(status);
  head.headers = t.receiving_headers;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    head.content_length = static_cast<std::uint64_t>(length);
  return head;
}

namespace {

// Whether n more bytes (or the announced length) go beyond the request's max_body.
bool exceeds_max_body(Transfer& t, size_t n) {
  if (!t.request.max_body) return false;
  const std::size_t max = *t.request.max_body;
  if (t.body.empty()) {
    curl_off_t announced = -1;
    if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0 &&
        static_cast<std::uint64_t>(announced) > max)
      return true;
  }
  return t.body.size() + n > max;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->streaming) {
    if (exceeds_max_body(*t, n)) {
      t->refusal = "the answer's body is larger than " + std::to_string(*t->request.max_body) + " bytes";
      t->cause = Error::Cause::TooLarge;
      return 0;  // ends the transfer
    }
    t->body.append(data, n);
    return n;
  }
  std::lock_guard lock(t->mutex);
  if (!t->head) t->head = make_head(*t);
  if (t->backlog.size() >= kStreamBacklog) {
    // curl keeps this data and hands it over again once resumed.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->backlog.append(data, n);
  if (Wake w = t->take_waiter_locked()) t->wakes->push_back(std::move(w));
  return n;
}

}  // namespace

HandlePool::~HandlePool() {
  for (CURL* easy : idle_) curl_easy_cleanup(easy);
}

CURL* HandlePool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      CURL* easy = idle_.back();
      idle_.pop_back();
      return easy;
    }
  }
  return curl_easy_init();
}

void HandlePool::give_back(CURL* easy) {
  curl_easy_reset(easy);  // nothing of the last request is left in it
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kKept) {
      idle_.push_back(easy);
      return;
    }
  }
  curl_easy_cleanup(easy);
}

Status prepare_transfer(Transfer& t, std::shared_ptr<HandlePool> pool, const std::string& ca_file) {
  if (auto ok = check_headers(t.request); !ok) {
    t.cause = Error::Cause::BadRequest;
    return ok;
  }
  t.pool = std::move(pool);
  t.easy = t.pool->take();
  if (!t.easy) return fail("could not create a transfer");
  CURL* e = t.easy;
  const Request& r = t.request;
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.direct ? 0L : 1L);
  if (r.direct) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.c_str());
  if (r.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, r.timeout->count())));
  if (r.connect_timeout)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, r.connect_timeout->count())));
  if (r.stall) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(std::max<std::uint32_t>(1, r.stall->bytes_per_second)));
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<long long>(1, r.stall->period.count())));
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (CURLcode c = curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()); c != CURLE_OK) {
    t.cause = Error::Cause::BadAddress;
    return fail(curl_easy_strerror(c));
  }

  if (r.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (r.method == "POST" || !r.body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  }

  for (const auto& h : r.headers) {
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t.header_list = curl_slist_append(t.header_list, line.c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!find_header(r.headers, "Expect")) t.header_list = curl_slist_append(t.header_list, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
  return {};
}

}  // namespace vb::http::detail
