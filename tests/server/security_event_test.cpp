// Reading the security log's reply and writing its entries for the page.
#include "server/security_event.hpp"

#include <gtest/gtest.h>

#include "server/rpc_reply.hpp"

namespace vb::server {
namespace {

// Each okay reply here must read, and writing the events back out shows which fields survive. Only
// id, user_id, kind, detail and at are written, in that order whatever the input order. Missing
// fields become empty strings or 0, and keys such as severity or a top-level error are dropped.
// Events that are missing, null or an object read as an empty list.
TEST(SecurityEvents, ReadsTheLogOfAnOkReply) {
  struct Case {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"ok":true})", "[]"},
      {R"({"ok":true,"events":null})", "[]"},
      {R"({"ok":true,"events":{"id":"e"}})", "[]"},
      {R"({"ok":true,"events":[{}]})", R"([{"id":"","user_id":"","kind":"","detail":"","at":0}])"},
      {R"({"ok":true,"error":"ignored","events":[)"
       R"({"id":"e1","user_id":"u-2","kind":"ban","detail":"Spam","at":1767225600,"severity":"warn"},)"
       R"({"at":-5,"kind":"role_changed","id":"e2"}]})",
       R"([{"id":"e1","user_id":"u-2","kind":"ban","detail":"Spam","at":1767225600},)"
       R"({"id":"e2","user_id":"","kind":"role_changed","detail":"","at":-5}])"},
      {R"({"ok":true,"events":[{"at":9223372036854775807}]})",
       R"([{"id":"","user_id":"","kind":"","detail":"","at":9223372036854775807}])"},
  };
  for (const auto& c : cases) {
    auto events = read_security_events(c.payload);
    // The assert stops the case before *events is read from a failed result, and the error is
    // printed only in that case.
    ASSERT_TRUE(events) << c.payload << ": " << events.error();
    EXPECT_EQ(json::to_json(*events), c.answer) << c.payload;
  }
}

// A reply with ok false passes its error text through unchanged, even when it is empty. Any other
// shape without ok exactly true gets the fixed load-failure text. One unreadable entry fails the
// whole read, even after a good one, with that field's type error.
TEST(SecurityEvents, RefusalsAndEntriesThatDoNotRead) {
  struct Case {
    std::string payload;
    std::string error;
  } cases[] = {
      {R"({"ok":false,"error":""})", ""},
      {R"({"ok":false,"error":"Keine Berechtigung."})", "Keine Berechtigung."},
      {R"({"ok":"true","events":[]})", "Security-Log konnte nicht geladen werden."},
      {R"({"error":null})", "Security-Log konnte nicht geladen werden."},
      {R"([{"ok":true}])", "Security-Log konnte nicht geladen werden."},
      {R"({"ok":true,"events":[{"at":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"ok":true,"events":[{"at":"5"}]})", "invalid type: string \"5\", expected i64"},
      {R"({"ok":true,"events":[{"at":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"ok":true,"events":[{"id":"e1"},{"detail":null}]})", "invalid type: null, expected a string"},
      {R"({"ok":true,"events":[{"kind":true}]})", "invalid type: boolean `true`, expected a string"},
      {R"({"ok":true,"events":[null]})", "invalid type: null, expected struct SecurityEventView"},
      {R"({"ok":true,"events":["e1"]})", "invalid type: string \"e1\", expected struct SecurityEventView"},
  };
  for (const auto& c : cases) {
    auto events = read_security_events(c.payload);
    // Asserted before error() is read, since reading the error of a result that holds a value is
    // not allowed.
    ASSERT_FALSE(events) << c.payload;
    EXPECT_EQ(events.error(), c.error) << c.payload;
  }
  // Not JSON: the reader's own text with its position.
  auto broken = read_security_events(R"({"ok":true,})");
  // The closing brace is the twelfth character and breaks the JSON, so only the position suffix is
  // checked; the text before it is the parser's own.
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().ends_with(" at line 1 column 12")) << broken.error();
}

// ok counts only when it is the JSON boolean true; the string "true" or the number 1 does not. On
// refusal, the reply's error is used only when it is a string, kept as is even with spaces or when
// empty. Otherwise the fallback given as the second argument is used.
TEST(OkReply, OkOnlyWhenTheBooleanTrue) {
  struct Case {
    std::string payload;
    std::optional<std::string> error;  // none: ok
  } cases[] = {
      {R"({"ok":true})", std::nullopt},
      {R"({"ok":true,"error":"Text"})", std::nullopt},
      {R"({"ok":"true"})", "Abgelehnt."},
      {R"({"ok":1})", "Abgelehnt."},
      {"{}", "Abgelehnt."},
      {"[true]", "Abgelehnt."},
      {"null", "Abgelehnt."},
      {R"({"ok":false,"error":""})", ""},
      {R"({"ok":false,"error":" x "})", " x "},
      {R"({"ok":false,"error":{"message":"x"}})", "Abgelehnt."},
  };
  for (const auto& c : cases) {
    auto reply = read_ok_reply(c.payload, "Abgelehnt.");
    if (!c.error) {
      EXPECT_TRUE(reply) << c.payload;
    } else {
      ASSERT_FALSE(reply) << c.payload;
      EXPECT_EQ(reply.error(), *c.error) << c.payload;
    }
  }
}

}  // namespace
}  // namespace vb::server
