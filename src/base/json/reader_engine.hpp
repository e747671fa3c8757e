// The typed reading machine shared by the text reader and the Value walker:
// it takes JSON events (scalars, container begin/end, keys) and fills the
// target through its TypeOps. Internal to the JSON layer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/read.hpp"

namespace vb::json::detail {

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
    // Member index of a large object being built (duplicate names).
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
  };

  static Frame make_frame(Frame::Kind kind, const TypeOps* ops, void* target);
  Slot take_slot();
  bool put_scalar(Slot slot, const Scalar& s);
  bool fail(std::string text, At at);

  void* root_;
  const TypeOps* root_ops_;
  bool root_taken_ = false;
  std::vector<Frame> frames_;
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
