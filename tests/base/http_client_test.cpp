/*
 * Runs the HTTP client against a local test server, and runs every parameterised test twice: once
 * with the client watching its connections on the test's runtime, once on its own thread. The
 * fixture's send and await spawn a client coroutine on that runtime and block the test thread on a
 * future, so each test reads like plain sequential code. The cases cover header lookup, status
 * handling, redirect limits and origin rules, timeouts and stall limits, error kinds and their
 * German failure text, and streaming with head and chunk callbacks. They also cover connection
 * reuse and close-on-exec, and shutdown while a request is in flight. The TLS tests make their own
 * certificates and trust them only through SSL_CERT_FILE.
 */
#include "base/http/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "base/crypto.hpp"
#include "base/http/wait_limits.hpp"
#include "base/runtime.hpp"
#include "support/temp_dir.hpp"
#include "support/test_http_server.hpp"

namespace vb::http {
namespace {

using test::Reply;
using test::ReceivedRequest;
using test::TestHttpServer;
using namespace std::chrono_literals;

// Where the client watches its connections: on the awaiting tasks' runtime
// (as the launcher runs it) or on a thread of its own.
enum class Watcher { Runtime, OwnThread };
// Lets gtest print the parameter readably in failure messages instead of as raw bytes.
void PrintTo(Watcher w, std::ostream* out) { *out << (w == Watcher::Runtime ? "on the runtime" : "on its own thread"); }

// Each test gets a fresh runtime and client. The client is a shared_ptr so that a test can reset
// it and destroy the client while requests are pending or sockets are open.
class HttpClientTest : public ::testing::TestWithParam<Watcher> {
 protected:
  template <class T>
  T await(boost::asio::awaitable<T> task) {
    // With use_future, get() blocks until the coroutine completes, and an exception thrown inside
    // it is rethrown here.
    return boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future).get();
  }
  std::expected<Response, Error> send(Client& client, Request request) { return await(client.request(std::move(request))); }

  // Declared before client, so it is built first and destroyed last, and it outlives a client that
  // was given its executor.
  Runtime runtime{4};
  // With Watcher::Runtime the client gets the runtime's executor. Otherwise it is built without
  // one and watches its connections itself.
  std::shared_ptr<Client> client =
      GetParam() == Watcher::Runtime ? std::make_shared<Client>(runtime.executor()) : std::make_shared<Client>();
};

// The name generator replaces the default numeric suffixes with readable test names.
INSTANTIATE_TEST_SUITE_P(Watchers, HttpClientTest, ::testing::Values(Watcher::Runtime, Watcher::OwnThread),
                         [](const auto& info) { return info.param == Watcher::Runtime ? "OnTheRuntime" : "OnItsOwnThread"; });

TEST_P(HttpClientTest, PostsJsonWithBasicCredentialsAndReadsTheAnswer) {
  std::mutex mutex;
  std::optional<ReceivedRequest> seen;
  // The handler runs on the server's side, so the received request is copied under a mutex and
  // read only after send returns.
  TestHttpServer server([&](const ReceivedRequest& r) {
    std::lock_guard lock(mutex);
    seen = r;
    return Reply{201, {{"X-Answer", "yes"}, {"Content-Type", "application/json"}}, R"({"token":"t"})"};
  });

  auto response = send(*client, Request{"POST", server.url("/v2/account/authenticate/email?create=false"),
                                        {{"Authorization", "Basic a2V5Og=="}, {"Content-Type", "application/json"}},
                                        R"({"email":"a@b.de","password":"12345678"})"});
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, R"({"token":"t"})");
  // Header lookup ignores case: "x-answer" and "CONTENT-TYPE" find the headers as the server wrote
  // them, and an absent name gives nullopt.
  EXPECT_EQ(response->header("x-answer"), "yes");
  EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(response->header("missing"), std::nullopt);

  std::lock_guard lock(mutex);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->target, "/v2/account/authenticate/email?create=false");
  EXPECT_EQ(seen->header("Authorization"), "Basic a2V5Og==");
  EXPECT_EQ(seen->header("Content-Type"), "application/json");
  EXPECT_EQ(seen->body, R"({"email":"a@b.de","password":"12345678"})");
  // Besides the body, the client must send no Expect header.
  EXPECT_EQ(seen->header("Expect"), std::nullopt);
}

TEST_P(HttpClientTest, SendsEachMethodWithItsBodyAndBearerToken) {
  TestHttpServer server([](const ReceivedRequest& r) {
    // Echoes the method, the Authorization value (or "-") and the body in brackets. A GET with an
    // empty body therefore gives "GET Bearer tok []".
    return Reply{200, {}, r.method + " " + std::string(r.header("Authorization").value_or("-")) + " [" + r.body + "]"};
  });
  struct Case {
    std::string method, body, expected;
  };
  const Case cases[] = {
      {"GET", "", "GET Bearer tok []"},
      {"POST", "", "POST Bearer tok []"},
      {"POST", "\"{}\"", "POST Bearer tok [\"{}\"]"},
      {"PUT", R"({"avatar_url":"fox"})", R"(PUT Bearer tok [{"avatar_url":"fox"}])"},
      {"DELETE", "", "DELETE Bearer tok []"},
  };
  for (const auto& c : cases) {
    auto response = send(*client, Request{c.method, server.url("/x"), {{"Authorization", "Bearer tok"}}, c.body});
    ASSERT_TRUE(response) << c.method << ": " << response.error().text;
    EXPECT_EQ(response->body, c.expected) << c.method;
  }
}

TEST_P(HttpClientTest, AnyStatusIsAnAnswerNotAFailure) {
  // A 502 is returned as a Response with that status, not as an Error.
  TestHttpServer server([](const ReceivedRequest&) { return Reply{502, {}, ""}; });
  auto response = send(*client, Request{"GET", server.url("/")});
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 502);
  EXPECT_EQ(response->body, "");
}

// /hop/N redirects to /hop/N-1; /hop/0 answers.
Reply hop(const ReceivedRequest& r) {
  // The substr(5) call drops "/hop/", so "/hop/10" gives 10. Ten 302 replies then lead to /hop/0,
  // while "/hop/11" needs eleven.
  const int n = std::stoi(r.target.substr(5));
  if (n == 0) return Reply{200, {}, "arrived"};
  return Reply{302, {{"Location", "/hop/" + std::to_string(n - 1)}}, ""};
}

TEST_P(HttpClientTest, FollowsTenRedirectsAndRefusesTheEleventh) {
  TestHttpServer server(hop);
  auto ten = send(*client, Request{"GET", server.url("/hop/10")});
  ASSERT_TRUE(ten) << ten.error().text;
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");

  auto eleven = send(*client, Request{"GET", server.url("/hop/11")});
  ASSERT_FALSE(eleven);
  // failure_text puts a fixed German sentence before the transport's own text, which goes in
  // parentheses.
  EXPECT_EQ(failure_text(eleven.error()), "Der Server leitet zu oft weiter (Maximum (10) redirects followed)");
}

TEST_P(HttpClientTest, RefusesRedirectsToOtherSchemes) {
  // A Location with a file: scheme must fail the request; only the failure is checked here.
  TestHttpServer server([](const ReceivedRequest&) { return Reply{302, {{"Location", "file:///etc/passwd"}}, ""}; });
  auto response = send(*client, Request{"GET", server.url("/")});
  EXPECT_FALSE(response);
}

TEST_P(HttpClientTest, CredentialsAndBodiesAreNotRedirectedToAnotherOrigin) {
  std::mutex mutex;
  std::vector<std::string> elsewhere;  // what reached the other origin
  // Records the method and body of every request that reaches the other origin. The final check
  // shows that only the plain GET got through.
  TestHttpServer other([&](const ReceivedRequest& r) {
    std::lock_guard lock(mutex);
    elsewhere.push_back(r.method + " " + r.body);
    return Reply{200, {}, "elsewhere"};
  });
  TestHttpServer server([&](const ReceivedRequest& r) {
    // A 307 keeps the method and body. The other server listens on another port, so this is
    // another origin, whereas "/to-same" is a relative path on the same server.
    if (r.target == "/to-other") return Reply{307, {{"Location", other.url("/landing")}}, ""};
    if (r.target == "/to-same") return Reply{307, {{"Location", "/landing"}}, ""};
    return Reply{200, {}, r.method + " " + std::string(r.header("Authorization").value_or("-")) + " " + r.body};
  });
  const Headers auth{{"Authorization", "Basic a2V5Og=="}};
  const std::string password = R"({"email":"a@b.de","password":"geheimes-passwort"})";
  struct Case {
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    std::optional<std::string> answer;  // none: refused
  };
  // A redirect to another origin is refused when the request carries Authorization, a Cookie or a
  // body. A bare GET is followed, and a same-origin redirect keeps both credentials and body.
  const Case cases[] = {
      {"POST", "/to-other", auth, password, std::nullopt},
      {"POST", "/to-other", {}, password, std::nullopt},
      {"GET", "/to-other", auth, "", std::nullopt},
      {"GET", "/to-other", {{"Cookie", "s=1"}}, "", std::nullopt},
      {"GET", "/to-other", {}, "", "elsewhere"},
      {"POST", "/to-same", auth, password, "POST Basic a2V5Og== " + password},
  };
  for (const auto& c : cases) {
    auto response = send(*client, Request{c.method, server.url(c.target), c.headers, c.body});
    if (c.answer) {
      ASSERT_TRUE(response) << c.method << c.target << ": " << response.error().text;
      EXPECT_EQ(response->body, *c.answer);
    } else {
      ASSERT_FALSE(response) << c.method << c.target;
      EXPECT_EQ(response.error().kind, Error::Kind::NoResponse);
      EXPECT_EQ(response.error().text, "redirect to another origin refused: the request carries credentials or a body");
    }
  }
  std::lock_guard lock(mutex);
  // "GET " is the method plus a space plus the empty body.
  EXPECT_EQ(elsewhere, std::vector<std::string>{"GET "});
}

TEST_P(HttpClientTest, TimeOutEndsASlowRequest) {
  // The reply waits 3 s, so the 900 ms timeout must end the request first.
  TestHttpServer server([](const ReceivedRequest&) { return Reply{200, {}, "late", 3s}; });
  Request request{"GET", server.url("/slow")};
  request.timeout = 900ms;
  auto response = send(*client, request);
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().text.find("timed out"), std::string::npos) << response.error().text;
}

TEST_P(HttpClientTest, ConnectAndStallLimitsEndTransfersThatHang) {
  // A listener that never accepts: the TCP handshake completes, the TLS one never does.
  boost::asio::io_context io;
  // Port 0 picks a free port. The acceptor listens but never accepts and io is never run, so the
  // kernel completes the TCP handshake while the TLS one gets no answer, and only connect_timeout
  // can end it.
  boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  TestHttpServer server([](const ReceivedRequest& r) {
    if (r.target == "/silent") return Reply{.status = 200, .body = "late", .delay = 60s};
    // One byte every 100 ms keeps the connection alive, yet stays under StallLimit{100, 1s}.
    return Reply{.status = 200, .body = std::string(10'000, 't'), .piece = 1, .pause = 100ms};  // 10 bytes a second
  });
  struct Case {
    std::string url;
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<StallLimit> stall;
    Error::Kind kind;
  };
  // A hung connect or a silent server gives NoResponse. The trickle has sent its status, so it
  // gives BrokenBody. All three count as timed out and map to kWaitedTooLongText.
  const Case cases[] = {
      {"https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/", 300ms, std::nullopt,
       Error::Kind::NoResponse},
      {server.url("/silent"), std::nullopt, StallLimit{100, 1s}, Error::Kind::NoResponse},
      {server.url("/trickle"), std::nullopt, StallLimit{100, 1s}, Error::Kind::BrokenBody},
  };
  for (const auto& c : cases) {
    Request request{"GET", c.url};
    request.connect_timeout = c.connect_timeout;
    request.stall = c.stall;
    auto response = send(*client, request);
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error().kind, c.kind) << c.url << ": " << response.error().text;
    EXPECT_TRUE(response.error().timed_out) << c.url << ": " << response.error().text;
    EXPECT_EQ(failure_text(response.error()), kWaitedTooLongText);
  }
}

TEST_P(HttpClientTest, ADownloadThatKeepsMovingOutlastsItsStallLimit) {
  // 120 KB in 2 KB pieces, one every 100 ms: three times the stall period,
  // which is long enough that a busy machine never leaves the sender idle
  // for all of it.
  const std::string body(120 * 1024, 'd');
  // 120 KiB in 2048-byte pieces is 60 pieces 100 ms apart, about 6 s in total, which is three
  // times the 2 s period.
  TestHttpServer server([&](const ReceivedRequest&) { return Reply{.status = 200, .body = body, .piece = 2048, .pause = 100ms}; });
  Request request{"GET", server.url("/game.zip")};
  request.stall = StallLimit{100, 2s};
  std::size_t received = 0;
  // stream hands each chunk to the callback as it arrives. Returning true asks for more.
  auto result = await(client->stream(std::move(request), [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  }));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(received, body.size());
}

TEST_P(HttpClientTest, TransportFailuresReadAsGermanSentences) {
  // A port that was just free: nothing listens there.
  unsigned short closed_port;
  {
    // The server is destroyed at the end of the block, so its port is closed when the case runs.
    TestHttpServer gone([](const ReceivedRequest&) { return Reply{}; });
    closed_port = gone.port();
  }
  TestHttpServer server([](const ReceivedRequest& r) {
    // cut_after = 39 sends 39 of the 100 body bytes and then closes the connection.
    if (r.target == "/cut") return Reply{.status = 200, .body = std::string(100, 'x'), .cut_after = 39};
    if (r.target == "/file") return Reply{302, {{"Location", "file:///etc/passwd"}}, ""};
    return Reply{.status = 200, .body = std::string(100, 'x')};
  });
  struct Case {
    Request request;
    std::string sentence;  // followed by curl's own text in parentheses
  };
  // The cases cover an empty address, a malformed address, ftp and file schemes, a refused
  // connection, a cut body, a redirect to file:, an oversized answer, CR LF in a header value, and
  // a 1 MiB header.
  const Case cases[] = {
      {{"GET", ""}, "Die Adresse ist ungueltig"},
      {{"GET", "not a url"}, "Die Adresse ist ungueltig"},
      {{"GET", "ftp://127.0.0.1/file"}, "Die Adresse ist ungueltig"},
      {{"GET", "file:///etc/hostname"}, "Die Adresse ist ungueltig"},
      {{"GET", "http://127.0.0.1:" + std::to_string(closed_port) + "/"}, "Der Server ist nicht erreichbar"},
      {{"GET", server.url("/cut")}, "Die Verbindung zum Server ist abgebrochen"},
      {{"GET", server.url("/file")}, "Eine Weiterleitung des Servers wurde abgelehnt"},
      {{"GET", server.url("/big"), {}, "", {}, {}, {}, 99}, "Die Antwort des Servers ist zu gross"},
      {{"GET", server.url("/"), {{"X-Token", "a\r\nb"}}}, "Die Anfrage kann so nicht gesendet werden"},
      // A token of 1 MiB: curl would only say "Out of memory".
      {{"GET", server.url("/"), {{"Authorization", "Bearer " + std::string(1 << 20, 't')}}},
       "Die Anfrage kann so nicht gesendet werden"},
  };
  for (const auto& c : cases) {
    auto response = send(*client, c.request);
    ASSERT_FALSE(response) << "'" << c.request.url << "' answered " << response->status;
    const Error& error = response.error();
    EXPECT_FALSE(error.text.empty()) << c.request.url;
    // Only the wrapping is compared exactly. The inner text must merely be non-empty.
    EXPECT_EQ(failure_text(error), c.sentence + " (" + error.text + ")") << c.request.url;
  }
}

TEST_P(HttpClientTest, TellsNoAnswerFromAnAnswerWhoseBodyBrokeOff) {
  unsigned short closed_port;
  {
    TestHttpServer gone([](const ReceivedRequest&) { return Reply{}; });
    closed_port = gone.port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  const std::string body(100, 'x');
  TestHttpServer server([&](const ReceivedRequest& r) {
    // The 302 head arrives, but its target is the closed port. The request therefore ends with no
    // answer and status 0.
    if (r.target == "/away") return Reply{302, {{"Location", closed}}, ""};
    if (r.target == "/cut") return Reply{.status = 200, .body = body, .cut_after = 39};
    // The 503 head arrives with no body bytes, so the kind is BrokenBody and the status stays 503.
    if (r.target == "/cut-error") return Reply{.status = 503, .body = body, .cut_after = 0};
    return Reply{.status = 204};
  });
  struct Case {
    std::string url;
    Error::Kind kind;
    int status;
  };
  const Case cases[] = {
      {closed, Error::Kind::NoResponse, 0},
      {server.url("/away"), Error::Kind::NoResponse, 0},  // a redirect's head is no answer
      {server.url("/cut"), Error::Kind::BrokenBody, 200},
      {server.url("/cut-error"), Error::Kind::BrokenBody, 503},
  };
  for (const auto& c : cases) {
    auto response = send(*client, Request{"GET", c.url});
    ASSERT_FALSE(response) << c.url;
    EXPECT_EQ(response.error().kind, c.kind) << c.url << ": " << response.error().text;
    EXPECT_EQ(response.error().status, c.status) << c.url;
    EXPECT_FALSE(response.error().text.empty()) << c.url;
  }
  auto cut = send(*client, Request{"GET", server.url("/cut")});
  // A 100-byte body cut after 39 bytes leaves 61 to read.
  EXPECT_EQ(cut.error().text, "transfer closed with 61 bytes remaining to read");
}

TEST_P(HttpClientTest, RefusesHeadersAndAddressesThatCouldInjectLines) {
  std::atomic<int> requests{0};
  TestHttpServer server([&](const ReceivedRequest&) {
    ++requests;
    return Reply{};
  });
  // The rejected forms are CR LF, a lone LF, a lone CR and an embedded NUL in a value, then CR LF
  // in a name, an empty name and a colon in a name. None may reach the server.
  const Headers bad[] = {
      {{"Authorization", "Bearer tok\r\nX-Admin: 1"}},
      {{"Authorization", "Bearer tok\nX-Admin: 1"}},
      {{"Authorization", "Bearer tok\rX"}},
      {{"Authorization", std::string("Bearer tok\0X", 12)}},
      {{"X-Evil\r\nX-Admin", "1"}},
      {{"", "1"}},
      {{"X:Y", "1"}},
  };
  for (const auto& headers : bad) {
    auto response = send(*client, Request{"GET", server.url("/"), headers});
    EXPECT_FALSE(response) << headers[0].name;
  }
  // A CR LF, a space or a lone LF in the target must be refused before anything is sent.
  for (const char* tail : {"/a\r\nX-Admin: 1", "/a b HTTP/1.1\r\nX: y", "/a\nb"}) {
    auto response = send(*client, Request{"GET", server.url(tail)});
    EXPECT_FALSE(response) << tail;
  }
  // Zero requests means every refusal happened in the client, not at the server.
  EXPECT_EQ(requests.load(), 0);
  // An empty value is a header like any other.
  auto ok = send(*client, Request{"GET", server.url("/"), {{"X-Empty", ""}}});
  EXPECT_TRUE(ok);
}

TEST_P(HttpClientTest, DecodesTheBodyByItsContentType) {
  TestHttpServer server([](const ReceivedRequest&) {
    // The literal is split because a single "\xDFe" would be read as one longer hex escape. text()
    // decodes these ISO-8859-1 bytes by the declared charset.
    return Reply{500, {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "Gr\xFC\xDF" "e"};
  });
  auto response = send(*client, Request{"GET", server.url("/")});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->text(), "Grüße");
}

TEST_P(HttpClientTest, ResumesOnTheAwaitingCoroutinesExecutor) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{}; });
  // The coroutine runs on a strand. After the co_await it must still be on that strand, whatever
  // thread finished the transfer.
  auto strand = boost::asio::make_strand(runtime.executor());
  auto on_strand = boost::asio::co_spawn(
                       strand,
                       [&]() -> boost::asio::awaitable<bool> {
                         Request request{"GET", server.url("/")};
                         auto response = co_await client->request(std::move(request));
                         co_return response.has_value() && strand.running_in_this_thread();
                       },
                       boost::asio::use_future)
                       .get();
  EXPECT_TRUE(on_strand);
}

TEST_P(HttpClientTest, ServesConcurrentTasksAndReusesConnections) {
  TestHttpServer server([](const ReceivedRequest& r) { return Reply{200, {}, r.target}; });
  // 16 tasks × 10 requests = 160 requests. Each body echoes its path, so a mixed-up response is
  // not counted. At most 32 connections for 160 requests shows that connections were reused.
  constexpr int kTasks = 16, kEach = 10;
  std::atomic<int> good{0};
  std::vector<std::future<void>> done;
  for (int task = 0; task < kTasks; ++task) {
    done.push_back(boost::asio::co_spawn(
        runtime.executor(),
        [&, task]() -> boost::asio::awaitable<void> {
          for (int i = 0; i < kEach; ++i) {
            const std::string path = "/t" + std::to_string(task) + "/" + std::to_string(i);
            Request request{"GET", server.url(path)};
            auto response = co_await client->request(std::move(request));
            if (response && response->body == path) ++good;
          }
        },
        boost::asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(good.load(), kTasks * kEach);
  EXPECT_LE(server.connections(), static_cast<std::size_t>(kTasks * 2));
}

TEST_P(HttpClientTest, OpensANewConnectionEachTimeTheServerClosesOne) {
  // Each closed socket's number comes back for the next connection: the
  // client must watch the new socket, not the closed one.
  TestHttpServer server([](const ReceivedRequest& r) { return Reply{200, {}, r.target}; });
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    const std::string path = "/closing/" + std::to_string(i);
    // Connection: close makes the server end each connection, so every request needs a new one and
    // 20 are expected.
    Request request{"GET", server.url(path), {{"Connection", "close"}}};
    request.timeout = 10s;  // a connection that is not watched fails instead of hanging
    auto response = send(*client, std::move(request));
    ASSERT_TRUE(response) << i << ": " << response.error().text;
    EXPECT_EQ(response->body, path);
  }
  EXPECT_EQ(server.connections(), static_cast<std::size_t>(kRequests));
}

// The descriptors of this process's sockets connected to the port.
std::vector<int> sockets_connected_to(unsigned short port) {
  std::vector<int> found;
  // getpeername fails on descriptors that are not sockets, such as the one this directory listing
  // itself holds, so those are skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      found.push_back(fd);
  }
  return found;
}

TEST_P(HttpClientTest, ConnectionsAreNotInheritedAndCloseWithTheClient) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{200, {}, "ok"}; });
  // Requests at once open several connections, which then wait for reuse.
  std::vector<std::future<std::expected<Response, Error>>> pending;
  for (int i = 0; i < 4; ++i)
    pending.push_back(boost::asio::co_spawn(runtime.executor(), client->request(Request{"GET", server.url("/")}),
                                            boost::asio::use_future));
  for (auto& p : pending) ASSERT_TRUE(p.get());

  const auto open = sockets_connected_to(server.port());
  ASSERT_FALSE(open.empty());
  // FD_CLOEXEC keeps the descriptor from passing to a program started with exec.
  for (int fd : open) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a program the launcher starts inherits socket " << fd;
  client.reset();
  // Destroying the client must close every pooled connection to the port.
  EXPECT_EQ(sockets_connected_to(server.port()), std::vector<int>{});
}

TEST_P(HttpClientTest, StreamsALargeBodyInPiecesAsItArrives) {
  std::string big(20 * 1024 * 1024, '\0');
  // A varying byte pattern, so a lost, repeated or reordered chunk changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  const std::string expected_digest = crypto::sha256_hex(big);
  TestHttpServer server([&](const ReceivedRequest&) { return Reply{200, {}, big}; });

  crypto::Sha256 sha;
  std::size_t received = 0, chunks = 0, heads = 0;
  std::optional<std::uint64_t> announced;
  auto result = await(client->stream(
      Request{"GET", server.url("/game.zip")},
      [&](std::string_view chunk) {
        // The head callback must have run exactly once before the first chunk arrives.
        EXPECT_EQ(heads, 1u);
        sha.update(chunk);
        received += chunk.size();
        ++chunks;
        // A pause every eighth chunk makes the receiver slower than the sender, and the body must
        // still arrive whole.
        if (chunks % 8 == 0) std::this_thread::sleep_for(1ms);  // a receiver slower than the network
        return true;
      },
      [&](const StreamHead& head) {
        ++heads;
        announced = head.content_length;
        return head.status == 200;
      }));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result->status, 200);
  // The head's content_length must match the 20 MiB that arrive.
  EXPECT_EQ(announced, big.size());
  EXPECT_EQ(received, big.size());
  EXPECT_GT(chunks, 1u);
  EXPECT_EQ(sha.finish_hex(), expected_digest);
}

// The head callback runs even for a 404 with an empty body, and the chunk callback never runs.
TEST_P(HttpClientTest, StreamHeadComesAlsoForAnEmptyBodyAndErrorStatus) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{404, {{"X-Why", "gone"}}, ""}; });
  int heads = 0, chunks = 0;
  auto result = await(client->stream(
      Request{"GET", server.url("/")}, [&](std::string_view) { return ++chunks, true; },
      [&](const StreamHead& head) {
        ++heads;
        EXPECT_EQ(head.status, 404);
        EXPECT_EQ(find_header(head.headers, "x-why"), "gone");
        return true;
      }));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(result->status, 404);
}

TEST_P(HttpClientTest, ReceiverCanStopAStreamAndTheClientGoesOn) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{200, {}, std::string(8 << 20, 'x')}; });
  int chunks = 0;
  // ++chunks < 2 returns true for the first chunk and false for the second, so the transfer stops
  // after exactly two chunks.
  auto stopped = await(client->stream(Request{"GET", server.url("/")}, [&](std::string_view) { return ++chunks < 2; }));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "transfer stopped by the receiver");
  EXPECT_EQ(chunks, 2);

  // Returning false from the head callback must end the stream as a failure.
  auto refused_head = await(client->stream(
      Request{"GET", server.url("/")}, [](std::string_view) { return true; }, [](const StreamHead&) { return false; }));
  EXPECT_FALSE(refused_head);

  // After both aborted streams the client still delivers a full 8 MiB body.
  auto after = send(*client, Request{"GET", server.url("/")});
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_EQ(after->body.size(), 8u << 20);
}

TEST_P(HttpClientTest, StreamReportsATransportFailure) {
  auto result = await(client->stream(Request{"GET", "http://127.0.0.1:1/"}, [](std::string_view) { return true; }));
  EXPECT_FALSE(result);
}

TEST_P(HttpClientTest, DestroyingTheClientFailsRequestsOnTheirWay) {
  TestHttpServer server([](const ReceivedRequest&) { return Reply{200, {}, "late", 5s}; });
  auto pending = boost::asio::co_spawn(runtime.executor(), client->request(Request{"GET", server.url("/")}),
                                       boost::asio::use_future);
  while (server.connections() == 0) std::this_thread::sleep_for(5ms);
  client.reset();
  // The reply is held back for 5 s, so completing within 2 s shows that destroying the client
  // failed the request, not the server's answer.
  ASSERT_EQ(pending.wait_for(2s), std::future_status::ready);
  auto response = pending.get();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "the HTTP client was shut down");
}

TEST(HttpClientTls, RedirectsNeverLeadFromHttpsToHttp) {
  Runtime runtime{2};
  test::TempDir folder;
  auto certificates = test::make_test_certificates(folder.path().string());
  ASSERT_TRUE(certificates) << certificates.error();
  std::atomic<int> plain_requests{0};
  TestHttpServer plain([&](const ReceivedRequest&) {
    ++plain_requests;
    return Reply{200, {}, "plain"};
  });
  // The secure server redirects every request to the plain server's http URL. The plain server's
  // counter must stay at 0.
  TestHttpServer secure([&](const ReceivedRequest&) { return Reply{302, {{"Location", plain.url("/")}}, ""}; },
                        certificates->server);
  // The Client is built while SSL_CERT_FILE points at the test authority, so the TLS handshake
  // succeeds and only the redirect is refused.
  test::ScopedEnv trust("SSL_CERT_FILE", certificates->ca_file.c_str());
  Client client;
  auto response = boost::asio::co_spawn(runtime.executor(), client.request(Request{"GET", secure.url("/")}),
                                        boost::asio::use_future)
                      .get();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, "redirect from https to http refused");
  EXPECT_EQ(failure_text(response.error()),
            "Eine Weiterleitung des Servers wurde abgelehnt (redirect from https to http refused)");
  EXPECT_EQ(plain_requests.load(), 0);
}

TEST(HttpClientTls, TrustsATestAuthorityOnlyThroughSslCertFile) {
  Runtime runtime{2};
  test::TempDir folder;
  auto certificates = test::make_test_certificates(folder.path().string());
  ASSERT_TRUE(certificates) << certificates.error();
  TestHttpServer server([](const ReceivedRequest&) { return Reply{200, {}, "secret"}; }, certificates->server);
  ASSERT_EQ(server.url("/").substr(0, 8), "https://");
  const auto fetch = [&](Client& client) {
    return boost::asio::co_spawn(runtime.executor(), client.request(Request{"GET", server.url("/")}),
                                 boost::asio::use_future)
        .get();
  };
  {
    test::ScopedEnv trust("SSL_CERT_FILE", certificates->ca_file.c_str());
    Client client;
    auto response = fetch(client);
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->body, "secret");
  }
  {
    // A client built with SSL_CERT_FILE given nullptr does not trust the test authority, so the
    // handshake fails and the failure maps to the secure-connection sentence.
    test::ScopedEnv no_trust("SSL_CERT_FILE", nullptr);
    Client client;
    auto response = fetch(client);
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().text.empty());
    EXPECT_EQ(failure_text(response.error()),
              "Die sichere Verbindung zum Server ist gescheitert (" + response.error().text + ")");
  }
}

}  // namespace
}  // namespace vb::http
