/*
 * Checks SHA-256 digests against expected hex strings in two ways: the one-shot sha256_hex, and a
 * Sha256 object fed piece by piece and read with finish_hex. It also checks that moving a hasher
 * carries its partial state with it.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

TEST(Sha256, KnownVectors) {
  struct Case {
    std::string input, hex;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.hex) << c.input;
    Sha256 streamed;
    // Feeding one byte per update checks that the digest does not depend on how the input is
    // split.
    for (char ch : c.input) streamed.update(std::string_view(&ch, 1));
    EXPECT_EQ(streamed.finish_hex(), c.hex) << c.input;
  }
}

TEST(Sha256, MillionAStreamedInUnevenPieces) {
  const std::string expected = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  // 997 divides neither the 64-byte block nor 1,000,000. Pieces therefore straddle block
  // boundaries, and the last one is short: 1,000,000 = 1003 × 997 + 9.
  const std::string chunk(997, 'a');
  Sha256 h;
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t n = std::min(left, chunk.size());
    h.update(std::string_view(chunk).substr(0, n));
    left -= n;
  }
  // The digest comes from the moved-to object, so the move must keep all input hashed so far.
  Sha256 moved = std::move(h);
  EXPECT_EQ(moved.finish_hex(), expected);
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), expected);
}

}  // namespace
}  // namespace velto
