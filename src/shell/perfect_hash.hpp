// A minimal perfect-hash index over a fixed set of keys, made when the
// launcher is built (tools/asset_packer) and only read at run time: one keyed
// hash picks a bucket's displacement pair, which places the key in exactly
// one slot. A lookup is one hash and one comparison with the slot's key.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vb::shell {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct PerfectIndex {
  std::uint64_t key = 0;
  const Displacement* displacements = nullptr;
  std::uint32_t bucket_count = 0;
  std::uint32_t slot_count = 0;
};

namespace detail {

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace detail

// A keyed 64-bit hash of a short text (asset paths are well under 100 bytes).
inline std::uint64_t keyed_hash(std::string_view text, std::uint64_t key) {
  std::uint64_t h = detail::mix(key ^ (text.size() * 0x9e3779b97f4a7c15ULL));
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = detail::mix(h ^ word) * 0x9e3779b97f4a7c15ULL;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  return detail::mix(h ^ tail);
}

// The three values a key's hash yields: its bucket and the two factors that
// the bucket's displacement pair turns into a slot.
struct HashParts {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

inline HashParts hash_parts(std::uint64_t h, std::uint32_t bucket_count, std::uint32_t slot_count) {
  const std::uint64_t h2 = detail::mix(h ^ 0x5851f42d4c957f2dULL);
  return HashParts{static_cast<std::uint32_t>((h >> 32) % bucket_count),
                   static_cast<std::uint32_t>((h & 0xffffffffULL) % slot_count),
                   static_cast<std::uint32_t>((h2 & 0xffffffffULL) % slot_count)};
}

inline std::uint32_t place(const HashParts& p, Displacement d, std::uint32_t slot_count) {
  return static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(p.f2) + static_cast<std::uint64_t>(p.f1) * d.d1 + d.d2) % slot_count);
}

// The only slot that may hold `text`; the caller compares the slot's key.
// Answers slot_count for an empty index.
inline std::uint32_t slot_of(const PerfectIndex& index, std::string_view text) {
  if (index.slot_count == 0) return 0;
  const HashParts parts = hash_parts(keyed_hash(text, index.key), index.bucket_count, index.slot_count);
  return place(parts, index.displacements[parts.bucket], index.slot_count);
}

}  // namespace vb::shell
