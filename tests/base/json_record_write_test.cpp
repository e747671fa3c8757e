/*
 * Checks that a record description drives both writing and reading. The World description lists
 * its members in an order other than the struct's, and to_json must emit them in the description's
 * order, handing nested Slot values, the optional and the vector to their own writers. Each
 * written text is then read back through the same description and must compare equal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace vb::json {
namespace {

struct Slot {
  std::string id;
  bool taken = false;

  bool operator==(const Slot&) const = default;
};
// The description names the record and maps each JSON key to a member pointer; the order of these
// field entries, not the struct's declaration order, fixes the output order.
constexpr auto json_record(tag<Slot>) {
  return record<Slot>("Slot", field("id", &Slot::id), field("taken", &Slot::taken));
}
void write_json(Writer& w, const Slot& v) { write_record(w, v); }

// Declared in another order than the struct's.
struct World {
  std::string name;
  std::optional<Slot> host;
  std::vector<Slot> slots;
  std::int32_t day = 1;

  bool operator==(const World&) const = default;
};
constexpr auto json_record(tag<World>) {
  // The default-constructed case shows that required still writes an empty name, and that an empty
  // optional is written as null rather than left out.
  return record<World>("World", field("day", &World::day), required("name", &World::name),
                       field("host", &World::host), field("slots", &World::slots));
}
void write_json(Writer& w, const World& v) { write_record(w, v); }

TEST(JsonRecordWrite, MembersInDeclaredOrderThroughTheirOwnWriters) {
  const struct {
    World world;
    const char* json;
  } cases[] = {
      {World{}, R"({"day":1,"name":"","host":null,"slots":[]})"},
      {World{.name = "Au \"1\"", .host = Slot{"h", true}, .slots = {{"a", false}, {"b", true}}, .day = -3},
       R"({"day":-3,"name":"Au \"1\"","host":{"id":"h","taken":true},"slots":[{"id":"a","taken":false},{"id":"b","taken":true}]})"},
  };
  for (const auto& c : cases) {
    const std::string text = to_json(c.world);
    EXPECT_EQ(text, c.json);
    // What the writer gives, the reader of the same description takes back.
    EXPECT_EQ(read<World>(text), c.world) << text;
  }

  // Pretty style puts each member on its own line, indented two spaces, with a space after each
  // colon.
  Writer pretty(Writer::Style::Pretty);
  write_record(pretty, Slot{"x", false});
  EXPECT_EQ(pretty.take(), "{\n  \"id\": \"x\",\n  \"taken\": false\n}");
}

}  // namespace
}  // namespace vb::json
