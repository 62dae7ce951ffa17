// Prints the SHA-256 of a file as the base library computes it, like `sha256sum FILE`: the whole
// process is what bench/sha256_compare.sh times against `openssl dgst -sha256`.
#include <cstdio>
#include <vector>

#include "base/sha256.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> buf(std::size_t{1} << 16);  // small enough to stay in cache
  velto::Sha256 hash;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) hash.update({buf.data(), n});
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%s  %s\n", hash.finish_hex().c_str(), argv[1]);
  return 0;
}
