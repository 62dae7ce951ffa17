#pragma once
// SHA-256 through OpenSSL's EVP interface; digests are lower-case hexadecimal.
#include <memory>
#include <string>
#include <string_view>

namespace velto {

std::string sha256_hex(std::string_view data);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  void update(std::string_view data);
  std::string finish_hex();  // the object is spent afterwards

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto
