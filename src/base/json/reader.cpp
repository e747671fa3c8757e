/*
 * Turns a stream of JSON events (scalars, container begins and ends, member names) into typed data
 * described by TypeOps tables. Per-type scalar readers fill primitives, and a ValueBuilder
 * collects free-form JSON on stacks lent by the thread. A Reader keeps a stack of frames (Record,
 * Sequence, Build, Skip) that decides where each event lands. Events must arrive in order: a begin
 * before its keys and values, a key before its member's value, and an end matching each begin.
 * walk replays an existing Value as such events, so read_value shares the same machine.
 */
#include <deque>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "base/json/reader_engine.hpp"

namespace vb::json::detail {

namespace {

// "Invalid type" is for a value of the wrong kind; "invalid value" is for the right kind out of
// range. An example is "invalid type: string \"x\", expected i32".
std::string invalid_type(const Scalar& s, std::string_view expected) {
  return "invalid type: " + describe(s) + ", expected " + std::string(expected);
}

std::string invalid_value(const Scalar& s, std::string_view expected) {
  return "invalid value: " + describe(s) + ", expected " + std::string(expected);
}

// Only JSON strings are accepted; numbers and booleans are not turned into text.
bool read_string(void* t, const Scalar& s, std::string& error) {
  if (s.kind != Scalar::Kind::String) {
    error = invalid_type(s, "a string");
    return false;
  }
  static_cast<std::string*>(t)->assign(s.s);
  return true;
}

bool read_bool(void* t, const Scalar& s, std::string& error) {
  if (s.kind != Scalar::Kind::Bool) {
    error = invalid_type(s, "a boolean");
    return false;
  }
  *static_cast<bool*>(t) = s.b;
  return true;
}

// Integer fields take JSON integers within their width only.
template <class I>
bool read_integer(void* t, const Scalar& s, std::string& error, std::string_view name) {
  using L = std::numeric_limits<I>;
  // A negative value is rejected by the min check; for example, -1 into u32 fails because min is
  // 0. Only positive values are compared as unsigned against max, so 5000000000 into u32 (max
  // 4294967295) also gives "invalid value".
  if (s.kind == Scalar::Kind::Int) {
    if (s.i < static_cast<std::int64_t>(L::min()) ||
        (s.i > 0 && static_cast<std::uint64_t>(s.i) > static_cast<std::uint64_t>(L::max()))) {
      error = invalid_value(s, name);
      return false;
    }
    *static_cast<I*>(t) = static_cast<I>(s.i);
    return true;
  }
  // A Uint only needs the upper bound. For example, 9223372036854775808 into i64 exceeds its max
  // and is refused.
  if (s.kind == Scalar::Kind::Uint) {
    if (s.u > static_cast<std::uint64_t>(L::max())) {
      error = invalid_value(s, name);
      return false;
    }
    *static_cast<I*>(t) = static_cast<I>(s.u);
    return true;
  }
  // Doubles are refused here even when whole, so 1.0 gives "invalid type" for an integer field.
  error = invalid_type(s, name);
  return false;
}

bool read_i32(void* t, const Scalar& s, std::string& e) { return read_integer<std::int32_t>(t, s, e, "i32"); }
bool read_i64(void* t, const Scalar& s, std::string& e) { return read_integer<std::int64_t>(t, s, e, "i64"); }
bool read_u32(void* t, const Scalar& s, std::string& e) { return read_integer<std::uint32_t>(t, s, e, "u32"); }
bool read_u64(void* t, const Scalar& s, std::string& e) { return read_integer<std::uint64_t>(t, s, e, "u64"); }

// Integers widen to the nearest double, so values above 2^53 may round; for example,
// 9007199254740993 becomes 9007199254740992.
bool read_f64(void* t, const Scalar& s, std::string& error) {
  auto& d = *static_cast<double*>(t);
  switch (s.kind) {
    case Scalar::Kind::Int: d = static_cast<double>(s.i); return true;
    case Scalar::Kind::Uint: d = static_cast<double>(s.u); return true;
    case Scalar::Kind::Double: d = s.d; return true;
    default: error = invalid_type(s, "f64"); return false;
  }
}

using Shape = TypeOps::Shape;

// Members not set here stay value-initialized, so the slot, reset and convert pointers of these
// tables are null.
constexpr TypeOps make_ops(Shape shape, std::string_view expected, bool (*scalar)(void*, const Scalar&, std::string&)) {
  TypeOps t{};
  t.shape = shape;
  t.expected = expected;
  t.scalar = scalar;
  return t;
}

}  // namespace

// The expected text feeds the error reasons in Reader::put_scalar and Reader::begin when the
// received kind does not fit.
const TypeOps string_ops = make_ops(Shape::Scalar, "a string", &read_string);
const TypeOps bool_ops = make_ops(Shape::Scalar, "a boolean", &read_bool);
const TypeOps i32_ops = make_ops(Shape::Scalar, "i32", &read_i32);
const TypeOps i64_ops = make_ops(Shape::Scalar, "i64", &read_i64);
const TypeOps u32_ops = make_ops(Shape::Scalar, "u32", &read_u32);
const TypeOps u64_ops = make_ops(Shape::Scalar, "u64", &read_u64);
const TypeOps f64_ops = make_ops(Shape::Scalar, "f64", &read_f64);
// An Any slot takes scalars through to_value and containers through the builder, so its scalar
// function is never called.
const TypeOps value_ops = make_ops(Shape::Any, "any valid JSON value", nullptr);

// A deque keeps the addresses of existing elements on emplace_back, so each returned view stays
// valid after later calls; the mutex serializes concurrent first uses.
std::string_view struct_expectation(std::string_view name) {
  // Called once per record type (from a function-local static); the texts live for the whole run.
  static std::mutex mutex;
  static std::deque<std::string> texts;
  std::lock_guard lock(mutex);
  return texts.emplace_back("struct " + std::string(name));
}

// Each Scalar kind maps to the matching Value kind; the final return only covers an out-of-range
// kind.
Value to_value(const Scalar& s) {
  switch (s.kind) {
    case Scalar::Kind::Null: return Value();
    case Scalar::Kind::Bool: return Value(s.b);
    case Scalar::Kind::Int: return Value(s.i);
    case Scalar::Kind::Uint: return Value(s.u);
    case Scalar::Kind::Double: return Value(s.d);
    case Scalar::Kind::String: return Value(s.s);
  }
  return Value();
}

namespace {

// Stacks kept by each thread between readings; larger ones are let go.
constexpr std::size_t kKeptStackEntries = 1024;
// Holds one spare set per thread; it is empty while a builder on this thread holds it.
thread_local BuilderStacks spare_stacks;

}  // namespace

// The swap leaves the spare empty, so a nested builder starts with fresh stacks and allocates its
// own.
ValueBuilder::ValueBuilder() {
  std::swap(stacks_, spare_stacks);  // a builder made while another one reads finds none
}

// Stacks above the limit are freed with this builder. Otherwise they are emptied (capacity kept)
// and become the spare, and whatever the spare held is freed here.
ValueBuilder::~ValueBuilder() {
  if (stacks_.values.capacity() > kKeptStackEntries || stacks_.keys.capacity() > kKeptStackEntries) return;
  stacks_.open.clear();
  stacks_.values.clear();
  stacks_.keys.clear();
  std::swap(stacks_, spare_stacks);
}

// Sets where the outermost finished container is written; the opening begin makes building() true
// until the matching end.
void ValueBuilder::start(Value* target, bool object) {
  target_ = target;
  begin(object);
}

// Records the current stack heights so that end knows which values and names belong to this
// container.
void ValueBuilder::begin(bool object) {
  stacks_.open.push_back(BuilderStacks::Open{stacks_.values.size(), stacks_.keys.size(), object});
}

void ValueBuilder::scalar(const Scalar& s) { stacks_.values.push_back(to_value(s)); }

// With no container left open, the value is the outermost one and goes to the target; otherwise it
// becomes an element of the enclosing container.
void ValueBuilder::put(Value v) {
  if (stacks_.open.empty()) {
    *target_ = std::move(v);
  } else {
    stacks_.values.push_back(std::move(v));
  }
}

// Each member's name is pushed before its value, so the i-th name above open.keys pairs with the
// i-th value above open.values.
bool ValueBuilder::end() {
  const BuilderStacks::Open open = stacks_.open.back();
  stacks_.open.pop_back();
  const auto first = stacks_.values.begin() + static_cast<std::ptrdiff_t>(open.values);
  if (!open.object) {
    // Elements are moved out first, and then the moved-from tail is erased, restoring the stack to
    // the height saved by begin.
    Array items(std::make_move_iterator(first), std::make_move_iterator(stacks_.values.end()));
    stacks_.values.erase(first, stacks_.values.end());
    put(Value(std::move(items)));
    return stacks_.open.empty();
  }
  const std::size_t n = stacks_.values.size() - open.values;
  Object members;
  members.reserve(n);
  // A name given twice keeps its first place and its last value; names are
  // looked up by a scan in small objects, by an index in large ones.
  constexpr std::size_t kIndexFrom = 16;
  // The map is only filled when n reaches kIndexFrom; below that it stays empty and costs no
  // allocation.
  std::unordered_map<std::string_view, std::size_t> index;
  if (n >= kIndexFrom) index.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string& name = stacks_.keys[open.keys + i];
    Value& value = stacks_.values[open.values + i];
    Member* same = nullptr;
    if (n >= kIndexFrom) {
      // For example, {"a":1,"b":2,"a":3} yields [a:3, b:2]: the second "a" finds the first member
      // and overwrites its value.
      if (auto it = index.find(name); it != index.end()) same = &members[it->second];
    } else {
      for (auto& m : members)
        if (m.first == name) {
          same = &m;
          break;
        }
    }
    if (same) {
      same->second = std::move(value);
      continue;
    }
    // The name is moved out of the keys stack; the moved-from strings are discarded by the resize
    // below.
    members.emplace_back(std::move(name), std::move(value));
    // The reserved members never move: the index may view their names.
    if (n >= kIndexFrom) index.emplace(members.back().first, members.size() - 1);
  }
  stacks_.values.erase(first, stacks_.values.end());
  // This drops this object's names, including those of repeated members that were never moved.
  stacks_.keys.resize(open.keys);
  put(Value(std::move(members)));
  return stacks_.open.empty();
}

Reader::Frame Reader::make_frame(Frame::Kind kind, const TypeOps* ops, void* target) {
  Frame f;
  f.kind = kind;
  f.ops = ops;
  f.target = target;
  return f;
}

// Always returns false, so callers can write return fail(...); the At kind lets the text reader
// place the error.
bool Reader::fail(std::string text, At at) {
  error_ = std::move(text);
  at_ = at;
  return false;
}

// A Skip frame means the reader is inside an ignored container; a Record whose last key matched no
// field means the coming member value is ignored.
bool Reader::next_is_skipped() const {
  if (frames_.empty()) return false;
  const auto& top = frames_.back();
  return top.kind == Frame::Kind::Skip || (top.kind == Frame::Kind::Record && top.slot_ops == nullptr);
}

// The root slot is given when no frame is open. A Record gives the slot chosen by the last key,
// and a Sequence asks its ops for storage of the next element.
Reader::Slot Reader::take_slot() {
  if (frames_.empty()) {
    root_taken_ = true;
    return {root_, root_ops_};
  }
  auto& top = frames_.back();
  switch (top.kind) {
    case Frame::Kind::Record: return {top.slot, top.slot_ops};
    case Frame::Kind::Sequence: return {top.ops->slot(top.target), top.ops->inner};
    case Frame::Kind::Build:  // its events go to the builder
    case Frame::Kind::Skip: break;
  }
  return {nullptr, nullptr};
}

// Optional layers are unwrapped one by one: a null resets the first optional reached, and any
// other value descends into its inner storage.
bool Reader::put_scalar(Slot slot, const Scalar& s) {
  while (slot.ops->shape == Shape::Optional) {
    if (s.kind == Scalar::Kind::Null) {
      slot.ops->reset(slot.target);
      return true;
    }
    slot = {slot.ops->slot(slot.target), slot.ops->inner};
  }
  switch (slot.ops->shape) {
    case Shape::Scalar: {
      std::string error;
      if (!slot.ops->scalar(slot.target, s, error)) return fail(std::move(error), At::End);
      return true;
    }
    case Shape::Any: *static_cast<Value*>(slot.target) = to_value(s); return true;
    case Shape::Converted: {
      std::string error;
      if (!slot.ops->convert(slot.target, to_value(s), error)) return fail(std::move(error), At::AfterInRecord);
      return true;
    }
    // A scalar reaching a Record or Sequence slot fails, for example with "invalid type: integer
    // `5`, expected struct X".
    default: return fail(invalid_type(s, slot.ops->expected), At::End);
  }
}

// The builder is checked first: while it builds, the top frame is Build and take_slot would give
// no ops.
bool Reader::scalar(const Scalar& s) {
  if (builder_.building()) {
    builder_.scalar(s);
    return true;
  }
  if (next_is_skipped()) return true;
  const Slot slot = take_slot();
  return put_scalar(slot, s);
}

// All three paths count depth, so the builder, skipped values and typed frames are all bounded by
// kMaxDepth.
bool Reader::begin(bool object) {
  if (builder_.building()) {
    if (depth_ + 1 > kMaxDepth) return fail("recursion limit exceeded", At::End);
    ++depth_;
    builder_.begin(object);
    return true;
  }
  if (next_is_skipped()) {
    // Skipped values count: the tokenizer below must never nest deeper than the limit.
    if (depth_ + 1 > kMaxDepth) return fail("recursion limit exceeded", At::End);
    ++depth_;
    // One Skip frame covers a whole ignored value; skip_depth counts its open containers so that
    // end pops it at the outermost close.
    if (frames_.back().kind == Frame::Kind::Skip) ++frames_.back().skip_depth;
    else frames_.push_back(make_frame(Frame::Kind::Skip, nullptr, nullptr)), frames_.back().skip_depth = 1;
    return true;
  }
  Slot slot = take_slot();
  while (slot.ops->shape == Shape::Optional) slot = {slot.ops->slot(slot.target), slot.ops->inner};
  const auto shape = slot.ops->shape;
  // Any and Converted accept both maps and sequences; Record needs a map and Sequence needs a
  // sequence.
  const bool fits = shape == Shape::Any || shape == Shape::Converted || (object && shape == Shape::Record) ||
                    (!object && shape == Shape::Sequence);
  if (!fits) {
    return fail(std::string("invalid type: ") + (object ? "map" : "sequence") + ", expected " + std::string(slot.ops->expected),
                At::Start);
  }
  // The type check runs first, so a mismatched container is reported as a type error even at the
  // depth limit.
  if (depth_ + 1 > kMaxDepth) return fail("recursion limit exceeded", At::End);
  ++depth_;
  switch (shape) {
    case Shape::Record: frames_.push_back(make_frame(Frame::Kind::Record, slot.ops, slot.target)); break;
    case Shape::Sequence: frames_.push_back(make_frame(Frame::Kind::Sequence, slot.ops, slot.target)); break;
    case Shape::Any: {
      auto* v = static_cast<Value*>(slot.target);
      frames_.push_back(make_frame(Frame::Kind::Build, nullptr, v));
      builder_.start(v, object);
      break;
    }
    // The collected Value lives on the heap through the frame's unique_ptr, so the builder's
    // target pointer keeps pointing at it even when the frame is moved.
    default: {  // Converted: collect the value, convert at its end
      auto owned = std::make_unique<Value>();
      Frame f = make_frame(Frame::Kind::Build, nullptr, owned.get());
      f.owned = std::move(owned);
      f.convert_target = slot.target;
      f.convert_ops = slot.ops;
      frames_.push_back(std::move(f));
      builder_.start(frames_.back().owned.get(), object);
    }
  }
  return true;
}

// slot_ops is cleared before the search, so a name matching no field makes the member's value
// skipped.
bool Reader::key(std::string_view k) {
  if (builder_.building()) {
    builder_.key(k);
    return true;
  }
  auto& top = frames_.back();
  if (top.kind != Frame::Kind::Record) return true;  // skipped
  top.slot_ops = nullptr;
  for (std::size_t i = 0; i < top.ops->field_count; ++i) {
    const auto& f = top.ops->fields[i];
    if (f.name != k) continue;
    // The seen mask has one bit per field index, so this scheme covers at most 64 fields.
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (top.seen & bit) return fail("duplicate field `" + std::string(k) + "`", At::AfterInRecord);
    top.seen |= bit;
    top.slot = f.member(top.target);
    top.slot_ops = f.ops;
    break;
  }
  return true;
}

// Depth is lowered on every path, matching the increment in begin.
bool Reader::end() {
  --depth_;
  if (builder_.building()) return builder_.end() ? end_build() : true;
  auto& top = frames_.back();
  if (top.kind == Frame::Kind::Skip) {
    if (--top.skip_depth == 0) frames_.pop_back();
    return true;
  }
  // On closing a record, each required field whose bit was never set fails with "missing field".
  if (top.kind == Frame::Kind::Record) {
    for (std::size_t i = 0; i < top.ops->field_count; ++i) {
      const auto& f = top.ops->fields[i];
      if (f.required && !(top.seen & (std::uint64_t{1} << i)))
        return fail("missing field `" + std::string(f.name) + "`", At::End);
    }
  }
  frames_.pop_back();
  return true;
}

// The builder has finished the value of the Build frame on top.
bool Reader::end_build() {
  auto& top = frames_.back();
  if (!top.owned) {
    frames_.pop_back();
    return true;
  }
  // The value, target and ops are taken before pop_back, because popping destroys the owned Value
  // and invalidates top.
  Value v = std::move(*top.owned);
  void* target = top.convert_target;
  const TypeOps* ops = top.convert_ops;
  frames_.pop_back();
  std::string error;
  if (!ops->convert(target, std::move(v), error)) return fail(std::move(error), At::AfterInRecord);
  return true;
}

namespace {

// Recursion follows the Value's nesting, but Reader::begin fails past kMaxDepth, which stops the
// descent.
bool walk(Reader& r, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return r.scalar(Scalar::null());
    case Value::Kind::Bool: return r.scalar(Scalar::boolean(*v.if_bool()));
    case Value::Kind::Int: return r.scalar(Scalar::int64(*v.if_int64()));
    case Value::Kind::Uint: return r.scalar(Scalar::uint64(*v.if_uint64()));
    case Value::Kind::Double: return r.scalar(Scalar::number(*v.if_double()));
    case Value::Kind::String: return r.scalar(Scalar::string(*v.if_string()));
    case Value::Kind::Array:
      if (!r.begin(false)) return false;
      for (const auto& item : *v.if_array())
        if (!walk(r, item)) return false;
      return r.end();
    case Value::Kind::Object:
      if (!r.begin(true)) return false;
      for (const auto& [k, item] : *v.if_object()) {
        if (!r.key(k)) return false;
        if (r.next_is_skipped()) continue;  // unknown member: not visited at all
        if (!walk(r, item)) return false;
      }
      return r.end();
  }
  // Every Kind returns inside the switch; this line only covers an out-of-range kind.
  return true;
}

}  // namespace

// Only the error text is returned; the At position has no meaning without source text.
std::expected<void, std::string> read_value(const Value& v, void* target, const TypeOps& ops) {
  Reader reader(target, ops);
  if (!walk(reader, v)) return std::unexpected(reader.error());
  return {};
}

}  // namespace vb::json::detail
