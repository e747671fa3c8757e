/*
 * Checks the SHA-256 and Base64 helpers against fixed input and output pairs. It also checks that
 * hashing in pieces matches hashing the whole input, that finishing starts a new digest, and that
 * a moved hasher keeps working.
 */
#include "base/crypto.hpp"

#include <gtest/gtest.h>

namespace vb::crypto {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Only the first ten characters of the input are streamed on failure, so the million-byte case
  // does not flood the output.
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.input), c.digest) << c.input.substr(0, 10);
}

TEST(Sha256, PiecesGiveTheDigestOfTheWholeAndFinishStartsOver) {
  const std::string whole = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 sha;
  // The 56-byte string goes in as eight 7-byte pieces, so the digest must not depend on how update
  // calls split the input.
  for (std::size_t i = 0; i < whole.size(); i += 7) sha.update(std::string_view(whole).substr(i, 7));
  EXPECT_EQ(sha.finish_hex(), sha256_hex(whole));
  // After finish_hex the hasher holds no trace of the earlier input, so "abc" alone must give its
  // own digest.
  sha.update("abc");
  EXPECT_EQ(sha.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 moved = std::move(sha);
  moved.update("");
  EXPECT_EQ(moved.finish_hex(), sha256_hex(""));
}

TEST(Base64, Rfc4648VectorsAndTheFullAlphabet) {
  struct Case {
    std::string input, encoded;
  };
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
      {"key:", "a2V5Og=="}, {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.input), c.encoded) << c.input;
  // 3000 bytes make 1000 groups of three, so 4000 characters with no padding and no newline
  // characters.
  EXPECT_EQ(base64_encode(std::string(3000, 'x')).size(), 4000u);  // no line breaks
}

}  // namespace
}  // namespace vb::crypto
