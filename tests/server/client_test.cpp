/*
 * Tests the server client helpers: cleaning of addresses and keys, role names, error text from
 * HTTP replies, and the RPC and notification-delete calls, run against the local fake server from
 * ServerTest. An RPC call sends its payload as one JSON-encoded string with a bearer token and
 * returns the payload string of the reply's envelope. Failures come back as text whose form
 * depends on the kind: the server's message on an error status, a fixed prefix on a transport
 * failure, and the parser's message on a malformed envelope.
 */
#include "server/client.hpp"

#include <gtest/gtest.h>

#include "base/json/value.hpp"
#include "server/request.hpp"
#include "support/server_fixture.hpp"

namespace vb::server {
namespace {

using test::CannedReply;
using test::ServerTest;

// U+3000 counts as a blank, so trimming goes beyond ASCII whitespace; a lone slash leaves an empty
// address.
TEST(BaseUrl, TrimsBlanksThenTrailingSlashes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  http://127.0.0.1:7350///  ", "http://127.0.0.1:7350"},
      {"/", ""},
      {" \t ", ""},
      {"http://host/ /", "http://host/ "},  // blanks are trimmed only before the slashes go
      {"\u3000https://host/\u3000", "https://host"},
      {"https://host/path", "https://host/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(base_url(c.in), c.out) << c.in;
}

// The key is trimmed before encoding, so surrounding whitespace does not change the header, and an
// empty key still gives a header instead of failing.
TEST(BasicAuthHeader, EncodesTrimmedKeyWithEmptyPassword) {
  EXPECT_EQ(basic_auth_header("defaultkey"), "Basic ZGVmYXVsdGtleTo=");
  EXPECT_EQ(basic_auth_header("  defaultkey \n"), basic_auth_header("defaultkey"));
  EXPECT_EQ(basic_auth_header(""), "Basic Og==");
}

// After trimming (non-breaking spaces included) and lower-casing, only admin, moderator and tester
// survive; anything else, even a longer word starting with admin, becomes player.
TEST(NormalizeRole, KnownRolesOnlyElsePlayer) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  ADMIN ", "admin"}, {"Moderator", "moderator"}, {"tester", "tester"}, {"administrator", "player"},
      {"", "player"},        {"player", "player"},       {"gast", "player"},   {"\u00a0admin\u00a0", "admin"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_role(c.in), c.out) << c.in;
}

// An empty content_type leaves the Content-Type header out, which the cases use for replies that
// have none.
http::Response response(int status, std::string body, std::string content_type = "application/json") {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  if (!content_type.empty()) r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

// A string message member wins, even an empty one. A non-string or missing message, or text after
// the JSON, falls back to the whole body. An empty or whitespace-only body gives the status text.
// A byte-order mark or charset decides how the body is decoded.
TEST(HttpErrorMessage, MessageElseBodyElseStatus) {
  struct Case {
    http::Response in;
    std::string out;
  } cases[] = {
      {response(401, R"({"error":"x","code":16,"message":"Invalid credentials."})"), "Invalid credentials."},
      {response(400, R"({"message":""})"), ""},
      {response(400, R"({"message":5})"), R"({"message":5})"},
      {response(400, R"({"error":"only error"})"), R"({"error":"only error"})"},
      {response(500, "Interner Fehler\n", "text/plain"), "Interner Fehler\n"},
      {response(502, "", ""), "Nakama HTTP 502"},
      {response(502, " \r\n\t", "text/plain"), "Nakama HTTP 502"},
      {response(400, R"({"message":"a"} trailing)"), R"({"message":"a"} trailing)"},
      {response(400, "{\"message\":\"Gr\xfc\xdf" "e\"}", "application/json; charset=ISO-8859-1"), "Grüße"},
      // A UTF-16LE byte-order mark wins over the Content-Type.
      {response(400, std::string("\xff\xfe{\0\"\0m\0e\0s\0s\0a\0g\0e\0\"\0:\0\"\0\xe4\0\"\0}\0", 32),
                "application/json; charset=utf-8"),
       "ä"},
  };
  for (const auto& c : cases) EXPECT_EQ(http_error_message(c.in), c.out) << c.in.body;
}

// The payload is written with its keys sorted, and that text is then written again as one JSON
// string, so a quote inside a value ends up escaped twice.
TEST(RpcRequestBody, PayloadSortedThenSentAsOneJsonString) {
  EXPECT_EQ(rpc_request_body(json::Object{}), R"("{}")");
  json::Value payload = json::Object{{"room_code", "AB\"C"}, {"accept", true}, {"host_uid", 7}};
  EXPECT_EQ(rpc_request_body(payload), R"("{\"accept\":true,\"host_uid\":7,\"room_code\":\"AB\\\"C\"}")");
}

class CallRpcTest : public ServerTest {
 protected:
  // Runs call_rpc with the fixture's client and the current token, and turns the result into its
  // text or its error text.
  Result<std::string> call(std::string url, json::Value payload = json::Object{}) {
    return test::text_of(run(call_rpc(*http, std::move(url), token, "echo", std::move(payload))));
  }
  std::string token = session();
};

TEST_F(CallRpcTest, SendsPayloadAsJsonStringWithBearerAndAnswersPayloadText) {
  server.on_rpc("echo", [](const test::RpcCall& call) {
    return test::RpcResult{.payload = "got " + call.payload + " from " + call.user_id, .error = std::nullopt};
  });
  // Blanks and a trailing slash around the address are cleaned away; keys b and a arrive sorted in
  // the payload the handler sees.
  auto answer = call(" " + server.url() + "/ ", json::Object{{"b", 1}, {"a", "x"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, R"(got {"a":"x","b":1} from )" + test::test_player().user_id);

  auto sent = server.requests_to("/v2/rpc/echo");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v2/rpc/echo");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, R"("{\"a\":\"x\",\"b\":1}")");
}

// A 200 reply must be exactly an object with one string payload; each failure carries the parser's
// message and the position where it stopped, after a fixed prefix.
TEST_F(CallRpcTest, RepliesThatAreNoEnvelope) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "Ungueltige RPC-Antwort: EOF while parsing a value at line 1 column 0"},
      {"{}", "Ungueltige RPC-Antwort: missing field `payload` at line 1 column 2"},
      {R"({"payload":null})", "Ungueltige RPC-Antwort: invalid type: null, expected a string at line 1 column 15"},
      {"null", "Ungueltige RPC-Antwort: invalid type: null, expected struct RpcEnvelope at line 1 column 4"},
      {R"("text")", "Ungueltige RPC-Antwort: invalid type: string \"text\", expected struct RpcEnvelope at line 1 column 6"},
      {R"({"payload":"a","payload":"b"})", "Ungueltige RPC-Antwort: duplicate field `payload` at line 1 column 24"},
      {R"({"payload":"{}"} x)", "Ungueltige RPC-Antwort: trailing characters at line 1 column 18"},
  };
  for (const auto& c : cases) {
    server.set_reply("POST", "/v2/rpc/echo", CannedReply{.status = 200, .body = c.body});
    auto answer = call(server.url());
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error(), c.error) << c.body;
  }
}

TEST_F(CallRpcTest, AnswersBeyondTheReplyLimit) {
  const std::string envelope_start = R"({"payload":")";
  // Builds an envelope of exactly kMaxReplyBytes: the 12-byte opening, then filler, then 2 bytes
  // for the closing quote and brace.
  const std::string at_limit = envelope_start + std::string(kMaxReplyBytes - envelope_start.size() - 2, 'p') + "\"}";
  ASSERT_EQ(at_limit.size(), kMaxReplyBytes);
  struct Case {
    CannedReply reply;
    std::optional<std::string> error;  // none: answered
  } cases[] = {
      {CannedReply{.status = 200, .body = at_limit}, std::nullopt},
      {CannedReply{.status = 200, .body = at_limit + " "},
       "Ungueltige RPC-Antwort: Die Antwort des Servers ist zu gross (the answer's body is larger than 8388608 bytes)"},
      {CannedReply{.status = 500, .body = std::string(kMaxReplyBytes + 1, 'e'), .content_type = "text/plain"},
       "Nakama HTTP 500"},
  };
  // One byte over the limit fails a success reply, while an oversized error body yields only the
  // status text.
  for (const auto& c : cases) {
    server.set_reply("POST", "/v2/rpc/echo", c.reply);
    auto answer = call(server.url());
    if (!c.error) {
      ASSERT_TRUE(answer) << answer.error().substr(0, 200);
      EXPECT_EQ(answer->size(), kMaxReplyBytes - envelope_start.size() - 2);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.error);
    }
  }
}

TEST_F(CallRpcTest, EmptyPayloadTextIsAnAnswer) {
  // Trailing whitespace and unknown members are accepted, and an empty payload string is still a
  // valid answer.
  server.set_reply("POST", "/v2/rpc/echo", CannedReply{.status = 200, .body = R"({"payload":"","extra":[1,{}]} )"});
  auto answer = call(server.url());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "");
}

TEST_F(CallRpcTest, ErrorStatusGivesServerText) {
  server.set_reply("POST", "/v2/rpc/echo", test::nakama_error(403, "Keine Berechtigung.", 7));
  EXPECT_EQ(call(server.url()).error(), "Keine Berechtigung.");
  server.set_reply("POST", "/v2/rpc/echo", CannedReply{.status = 404, .body = "", .content_type = ""});
  EXPECT_EQ(call(server.url()).error(), "Nakama HTTP 404");
}

// A dropped connection, an unusable address and a token holding CR LF all give the RPC-prefixed
// error; the last two fail before any request reaches the server.
TEST_F(CallRpcTest, TransportFailures) {
  server.set_reply("POST", "/v2/rpc/echo", CannedReply{.drop_connection = true});
  auto dropped = call(server.url());
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().starts_with("RPC echo fehlgeschlagen: ")) << dropped.error();

  server.clear_requests();
  for (std::string url : {"", "   ", "127.0.0.1"}) {
    auto answer = call(url);
    ASSERT_FALSE(answer) << url;
    EXPECT_TRUE(answer.error().starts_with("RPC echo fehlgeschlagen: ")) << answer.error();
  }
  EXPECT_TRUE(server.requests().empty());

  token = "line\r\nX-Injected: 1";
  auto bad_token = call(server.url());
  ASSERT_FALSE(bad_token);
  EXPECT_TRUE(bad_token.error().starts_with("RPC echo fehlgeschlagen: ")) << bad_token.error();
  EXPECT_TRUE(server.requests().empty());
}

// The payload must be an object with a boolean ok and an optional string error. When ok is true
// the call succeeds, whatever error says. When ok is false or missing, the error text is returned,
// even if blank, or a fixed default when there is none. A malformed payload gives the parser's
// message with no prefix.
TEST_F(CallRpcTest, ActionReplies) {
  struct Case {
    std::string payload;
    std::optional<std::string> error;  // none: success
  } cases[] = {
      {R"({"ok":true,"error":"ignored"})", std::nullopt},
      {R"({"ok":false})", "Aktion fehlgeschlagen."},
      {"{}", "Aktion fehlgeschlagen."},
      {R"({"ok":false,"error":"Spieler nicht gefunden."})", "Spieler nicht gefunden."},
      {R"({"ok":false,"error":"  "})", "  "},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"ok":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 12"},
      {R"({"ok":false,"error":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"({"ok":true,"ok":true})", "duplicate field `ok` at line 1 column 15"},
      {"null", "invalid type: null, expected struct RpcActionResponse at line 1 column 4"},
  };
  for (const auto& c : cases) {
    // The handler captures c by reference and is replaced on every pass, so each call answers with
    // the current case's payload.
    server.on_rpc("act", [&](const test::RpcCall&) { return test::RpcResult{.payload = c.payload, .error = {}}; });
    auto answer = test::text_of(run(call_rpc_action(*http, server.url(), token, "act", json::Object{})));
    if (!c.error) {
      EXPECT_TRUE(answer) << c.payload << ": " << answer.error();
    } else {
      ASSERT_FALSE(answer) << c.payload;
      EXPECT_EQ(answer.error(), *c.error) << c.payload;
    }
  }
}

// The error keeps both the server's text and the HTTP status.
TEST_F(CallRpcTest, ActionPassesRpcFailureOn) {
  server.set_reply("POST", "/v2/rpc/act", test::nakama_error(500, "kaputt", 13));
  auto refused = run(call_rpc_action(*http, server.url(), token, "act", json::Object{}));
  EXPECT_EQ(refused.error().text, "kaputt");
  EXPECT_EQ(refused.error().status, 500);
}

// Uses a session token and the fixture server's address unless a test passes another.
class DeleteNotificationTest : public ServerTest {
 protected:
  Status remove(std::string id, std::string url = {}) {
    return test::text_of(run(delete_notification(*http, url.empty() ? server.url() : url, token, std::move(id))));
  }
  std::string token = session();
};

// The id is trimmed and sent as the ids query parameter of a DELETE with no body, after which the
// fake server no longer holds the notification.
TEST_F(DeleteNotificationTest, SendsTrimmedFormEncodedId) {
  const std::string id = "0b6a1f52-7d3e-4c89-a1f4-3e2d5c6b7a80";
  server.add_notification(test::test_player().user_id, test::FakeNotification{.id = id, .code = 101});
  ASSERT_TRUE(remove(" " + id + "\t"));
  auto sent = server.requests_to("/v2/notification");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  EXPECT_EQ(sent[0].target, "/v2/notification?ids=" + id);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
  EXPECT_TRUE(sent[0].body.empty());
  EXPECT_TRUE(server.notifications(test::test_player().user_id).empty());

  // An id is sent form-encoded whatever it holds (the server refuses ids that
  // are no UUIDs, with its own text).
  server.clear_requests();
  auto refused = remove("n 1&x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Error while deleting notifications.");
  // Form encoding turns the space into + and & into %26, so the id cannot add query parameters.
  EXPECT_EQ(server.requests_to("/v2/notification").at(0).target, "/v2/notification?ids=n+1%26x");
}

// A blank id, U+3000 included, counts as success without sending any request.
TEST_F(DeleteNotificationTest, BlankIdSendsNothing) {
  EXPECT_TRUE(remove(" \u3000 "));
  EXPECT_TRUE(server.requests().empty());
}

// An error status gives the server's message, and a dropped connection gives a fixed prefix
// followed by the transport text.
TEST_F(DeleteNotificationTest, Failures) {
  server.set_reply("DELETE", "/v2/notification", test::nakama_error(404, "Notification not found", 5));
  EXPECT_EQ(remove("n1").error(), "Notification not found");
  server.set_reply("DELETE", "/v2/notification", CannedReply{.drop_connection = true});
  auto dropped = remove("n1");
  ASSERT_FALSE(dropped);
  EXPECT_TRUE(dropped.error().starts_with("Loeschen fehlgeschlagen: ")) << dropped.error();
  // The body of a success is not read, so one that breaks off does not matter.
  server.set_reply("DELETE", "/v2/notification", CannedReply{.status = 200, .body = "{}", .cut_body_after = 0});
  EXPECT_TRUE(remove("n1"));
}

}  // namespace
}  // namespace vb::server
