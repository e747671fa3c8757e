// The typed reading machine shared by the text reader and the Value walker:
// it takes JSON events (scalars, container begin/end, keys) and fills the
// target through its TypeOps. Internal to the JSON layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.hpp"

namespace vb::json::detail {

// The stacks of a ValueBuilder.
struct BuilderStacks {
  struct Open {
    std::size_t values;  // where the container's values start on the stack
    std::size_t keys;    // where its member names start
    bool object;
  };
  std::vector<Open> open;
  std::vector<Value> values;
  std::vector<std::string> keys;
};

// Builds a Value from JSON events. The values of the open containers wait on
// one stack (object members' names on another); each container is made at
// its end with its exact size, and a member named twice keeps its first
// place and its last value.
class ValueBuilder {
 public:
  // The stacks are lent by the thread (kept between readings up to a size),
  // so reading a small text allocates only what the value keeps.
  ValueBuilder();
  ~ValueBuilder();
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  // Starts a container whose finished value goes to *target.
  void start(Value* target, bool object);
  bool building() const { return !stacks_.open.empty(); }
  void begin(bool object);
  void key(std::string_view k) { stacks_.keys.emplace_back(k); }
  void scalar(const Scalar& s);
  // Ends the innermost container; true when that was the outermost one,
  // whose value is then in the target.
  bool end();

 private:
  void put(Value v);

  Value* target_ = nullptr;
  BuilderStacks stacks_;
};

class Reader {
 public:
  // Where a failure stands relative to the event that caused it.
  enum class At : std::uint8_t {
    End,             // just after the token
    Start,           // at the token's first byte
    AfterInRecord,   // after the token and following white space, past a closing "}" of the record
  };

  Reader(void* root, const TypeOps& ops) : root_(root), root_ops_(&ops) {}

  bool scalar(const Scalar& s);
  bool begin(bool object);
  bool end();
  bool key(std::string_view k);

  // True when the next value will be ignored (unknown member or inside one).
  bool next_is_skipped() const;

  const std::string& error() const { return error_; }
  At error_at() const { return at_; }

 private:
  struct Slot {
    void* target;
    const TypeOps* ops;  // null: the value is skipped
  };
  struct Frame {
    // Build: a value being collected by the builder (any JSON, or a
    // converted member).
    enum class Kind : std::uint8_t { Record, Sequence, Build, Skip } kind = Kind::Skip;
    const TypeOps* ops = nullptr;
    void* target = nullptr;
    std::uint64_t seen = 0;
    void* slot = nullptr;
    const TypeOps* slot_ops = nullptr;
    std::size_t skip_depth = 0;
    // A converted member being collected: the value and where the result goes.
    std::unique_ptr<Value> owned;
    void* convert_target = nullptr;
    const TypeOps* convert_ops = nullptr;
  };

  static Frame make_frame(Frame::Kind kind, const TypeOps* ops, void* target);
  Slot take_slot();
  bool put_scalar(Slot slot, const Scalar& s);
  bool fail(std::string text, At at);
  bool end_build();

  void* root_;
  const TypeOps* root_ops_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
  ValueBuilder builder_;  // collects the value of a Build frame
  std::size_t depth_ = 0;
  std::string error_;
  At at_ = At::End;
};

// Value of a scalar event.
Value to_value(const Scalar& s);

// Error positions and syntax-error descriptions over the text.
struct TextPosition {
  std::size_t line;
  std::size_t column;
};
TextPosition position_of(std::string_view text, std::size_t offset);
// Offsets [start, end) of the n-th event token (1-based; "," and ":" are not events).
std::pair<std::size_t, std::size_t> event_token(std::string_view text, std::size_t n);
// Description of a syntax error whose offending byte is at offset (text.size() for end of input).
std::string syntax_error_text(std::string_view text, std::size_t offset);

}  // namespace vb::json::detail
