// Typed readers: JSON text or a parsed Value into plain records; and the
// writer of such records, which follows the same description.
//
// A record type declares its members once, next to the struct, with a
// function found by argument-dependent lookup:
//
//   struct ActiveLobbyView {
//     std::string match_id;
//     std::int32_t max_players = 4;   // default when the member is absent
//   };
//   constexpr auto json_record(vb::json::tag<ActiveLobbyView>) {
//     using namespace vb::json;
//     return record<ActiveLobbyView>("ActiveLobbyView",
//         field("match_id", &ActiveLobbyView::match_id),
//         field("max_players", &ActiveLobbyView::max_players));
//   }
//
// Reading rules: members matched by exact name; unknown members skipped
// (held to the nesting limit like everything else); an absent member keeps the struct's default, or fails with
// "missing field `x`" when declared with required(...) (checked in declared
// order after the object); a known member given twice fails with
// "duplicate field `x`"; a present member must have the field's JSON type:
//   "invalid type: integer `5`, expected a string"
//   "invalid value: integer `3000000000`, expected i32"
//   "invalid type: floating point `4.0`, expected i32"
// Field types: std::string, bool, std::int32_t, std::int64_t, std::uint32_t,
// std::uint64_t, double (any JSON number), vb::json::Value (any JSON),
// std::optional<T> (null or absent = none), std::vector<T>, and records.
// field(name, member, convert) reads the member as a Value and hands it to
// `Result<M> convert(const Value&)`; its failure text becomes the read error.
//
// read<T>(text): texts end with the position (" at line L column C";
// "missing field" stands just after the object's closing brace).
// from_value<T>(value): the same rules, texts without position.
//
// Writing: write_record(w, r) writes the record as one object, every declared
// member in declared order through its own write_json (nested records, vectors
// and optionals alike). A record is not written just because it can be read:
// it opts in with a one-line writer next to the struct,
//   inline void write_json(vb::json::Writer& w, const ActiveLobbyView& v) { vb::json::write_record(w, v); }
// A record whose text differs from its description (other order, members
// left out or added, a converted member) keeps a hand-written write_json.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json/parse.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"

namespace vb::json {

template <class T>
struct tag {};

// Field description: name, member pointer, required flag, optional converter.
template <class R, class M, class Convert = std::nullptr_t>
struct Field {
  std::string_view name;
  M R::*member;
  bool required = false;
  Convert convert = nullptr;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, M R::*member) {
  return {name, member, false};
}
template <class R, class M>
constexpr Field<R, M> required(std::string_view name, M R::*member) {
  return {name, member, true};
}
// The member is read as a Value and converted; convert: std::expected<M, std::string>(const Value&).
template <class R, class M, class C>
constexpr Field<R, M, C> field(std::string_view name, M R::*member, C convert) {
  return {name, member, false, convert};
}

template <class R, class... F>
struct RecordDesc {
  std::string_view name;  // "struct <name>" in invalid-type reasons
  std::tuple<F...> fields;
};

template <class R, class... F>
constexpr RecordDesc<R, F...> record(std::string_view name, F... fields) {
  return {name, {fields...}};
}

namespace detail {

// One scalar event of the reader.
struct Scalar {
  enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String } kind = Kind::Null;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  std::string_view s;

  static Scalar null() { return {}; }
  static Scalar boolean(bool b) { Scalar v; v.kind = Kind::Bool; v.b = b; return v; }
  static Scalar int64(std::int64_t i) { Scalar v; v.kind = Kind::Int; v.i = i; return v; }
  static Scalar uint64(std::uint64_t u) { Scalar v; v.kind = Kind::Uint; v.u = u; return v; }
  static Scalar number(double d) { Scalar v; v.kind = Kind::Double; v.d = d; return v; }
  static Scalar string(std::string_view s) { Scalar v; v.kind = Kind::String; v.s = s; return v; }
};

std::string describe(const Scalar& s);

struct FieldInfo;

// Type-erased reader of one C++ type.
struct TypeOps {
  enum class Shape : std::uint8_t { Scalar, Record, Sequence, Optional, Any, Converted };
  Shape shape = Shape::Scalar;
  std::string_view expected;  // "a string", "i32", "struct X", "a sequence"
  // Scalar: stores the value or writes the failure reason and returns false.
  bool (*scalar)(void* target, const Scalar& s, std::string& error) = nullptr;
  // Record.
  const FieldInfo* fields = nullptr;
  std::size_t field_count = 0;
  // Sequence: element reader and "append a default element, return it".
  // Optional: inner reader and "engage with a default value, return it".
  const TypeOps* inner = nullptr;
  void* (*slot)(void* target) = nullptr;
  // Optional: set to none (JSON null).
  void (*reset)(void* target) = nullptr;
  // Converted: the value read as a Value, handed over.
  bool (*convert)(void* target, Value&& v, std::string& error) = nullptr;
};

struct FieldInfo {
  std::string_view name;
  bool required;
  const TypeOps* ops;
  void* (*member)(void* record);
};

extern const TypeOps string_ops, bool_ops, i32_ops, i64_ops, u32_ops, u64_ops, f64_ops, value_ops;

template <class T>
struct OpsFor;

template <class T>
const TypeOps& ops() {
  return OpsFor<T>::get();
}

template <> struct OpsFor<std::string> { static const TypeOps& get() { return string_ops; } };
template <> struct OpsFor<bool> { static const TypeOps& get() { return bool_ops; } };
template <> struct OpsFor<std::int32_t> { static const TypeOps& get() { return i32_ops; } };
template <> struct OpsFor<std::int64_t> { static const TypeOps& get() { return i64_ops; } };
template <> struct OpsFor<std::uint32_t> { static const TypeOps& get() { return u32_ops; } };
template <> struct OpsFor<std::uint64_t> { static const TypeOps& get() { return u64_ops; } };
template <> struct OpsFor<double> { static const TypeOps& get() { return f64_ops; } };
template <> struct OpsFor<Value> { static const TypeOps& get() { return value_ops; } };

template <class T>
struct OpsFor<std::vector<T>> {
  static void* append(void* v) { return &static_cast<std::vector<T>*>(v)->emplace_back(); }
  static const TypeOps& get() {
    static const TypeOps o = [] {
      TypeOps t{};
      t.shape = TypeOps::Shape::Sequence;
      t.expected = "a sequence";
      t.inner = &ops<T>();
      t.slot = &append;
      return t;
    }();
    return o;
  }
};

template <class T>
struct OpsFor<std::optional<T>> {
  static void* engage(void* o) { return &static_cast<std::optional<T>*>(o)->emplace(); }
  static void reset(void* o) { static_cast<std::optional<T>*>(o)->reset(); }
  static const TypeOps& get() {
    static const TypeOps o = [] {
      TypeOps t{};
      t.shape = TypeOps::Shape::Optional;
      t.expected = ops<T>().expected;
      t.inner = &ops<T>();
      t.slot = &engage;
      t.reset = &reset;
      return t;
    }();
    return o;
  }
};

template <class R>
concept HasRecord = requires { json_record(tag<R>{}); };

template <class R>
inline constexpr auto record_desc = json_record(tag<R>{});

template <class R, std::size_t I>
void* member_of(void* r) {
  return &(static_cast<R*>(r)->*(std::get<I>(record_desc<R>.fields).member));
}

template <class R, std::size_t I>
bool convert_member(void* target, Value&& v, std::string& error) {
  constexpr auto f = std::get<I>(record_desc<R>.fields);
  using M = std::remove_cvref_t<decltype(static_cast<R*>(nullptr)->*f.member)>;
  auto r = f.convert(static_cast<const Value&>(v));
  if (!r) {
    error = std::move(r.error());
    return false;
  }
  *static_cast<M*>(target) = std::move(*r);
  return true;
}

template <class R, std::size_t I>
const TypeOps& field_ops() {
  constexpr auto f = std::get<I>(record_desc<R>.fields);
  using M = std::remove_cvref_t<decltype(static_cast<R*>(nullptr)->*f.member)>;
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(f.convert)>, std::nullptr_t>) {
    return ops<M>();
  } else {
    static const TypeOps o = [] {
      TypeOps t{};
      t.shape = TypeOps::Shape::Converted;
      t.expected = "any valid JSON value";
      t.convert = &convert_member<R, I>;
      return t;
    }();
    return o;
  }
}

template <class R, std::size_t... I>
const FieldInfo* field_table(std::index_sequence<I...>) {
  static const FieldInfo table[] = {
      FieldInfo{std::get<I>(record_desc<R>.fields).name, std::get<I>(record_desc<R>.fields).required, &field_ops<R, I>(),
                &member_of<R, I>}...};
  return table;
}

std::string_view struct_expectation(std::string_view name);  // "struct <name>", kept alive

template <HasRecord R>
struct OpsFor<R> {
  static const TypeOps& get() {
    constexpr std::size_t n = std::tuple_size_v<decltype(record_desc<R>.fields)>;
    static_assert(n <= 64, "a record reads at most 64 members");
    static const TypeOps o = [] {
      TypeOps t{};
      t.shape = TypeOps::Shape::Record;
      t.expected = struct_expectation(record_desc<R>.name);
      t.fields = field_table<R>(std::make_index_sequence<n>{});
      t.field_count = n;
      return t;
    }();
    return o;
  }
};

// The engines behind read<T> and from_value<T>.
std::expected<void, Error> read_text(std::string_view text, void* target, const TypeOps& ops);
std::expected<void, std::string> read_value(const Value& v, void* target, const TypeOps& ops);

}  // namespace vb::json::detail

template <class T>
std::expected<T, Error> read(std::string_view text) {
  T out{};
  if (auto r = detail::read_text(text, &out, detail::ops<T>()); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// Reads into an existing object: members absent from the text keep the
// values they have (defaults computed at run time). On failure `out` may be
// partly filled.
template <class T>
std::expected<void, Error> read_into(std::string_view text, T& out) {
  return detail::read_text(text, &out, detail::ops<T>());
}

template <class T>
std::expected<T, std::string> from_value(const Value& v) {
  T out{};
  if (auto r = detail::read_value(v, &out, detail::ops<T>()); !r) return std::unexpected(std::move(r.error()));
  return out;
}

template <class R>
  requires detail::HasRecord<R>
void write_record(Writer& w, const R& r) {
  std::apply(
      [&](const auto&... f) {
        static_assert((std::is_same_v<std::remove_cvref_t<decltype(f.convert)>, std::nullptr_t> && ...),
                      "a record with a converted member needs its own write_json");
        w.begin_object();
        (w.member(f.name, r.*f.member), ...);
        w.end_object();
      },
      detail::record_desc<R>.fields);
}

}  // namespace vb::json
