/*
 * Computes SHA-256 with OpenSSL's EVP calls: Sha256 keeps one digest context in Impl, freed by
 * Impl's destructor, fed by update and closed by finish_hex, while sha256_hex hashes a whole
 * buffer in one call. Any failing EVP call ends the process through fatal_stop.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/result.h"

namespace velto {

namespace {

std::string to_hex(const unsigned char* bytes, unsigned int len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Pre-sized to two characters per byte, high nibble first: 0x3A becomes "3a".
  std::string out(static_cast<std::size_t>(len) * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

// OpenSSL fails here only when out of memory or broken; no caller could recover from that.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    fatal_stop("sha256: digest context unavailable");
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  if (EVP_DigestUpdate(impl_->ctx, data.data(), data.size()) != 1)
    fatal_stop("sha256: update failed");
}

std::string Sha256::finish_hex() {
  // EVP_MAX_MD_SIZE bounds any digest; `len` reports the 32 bytes SHA-256 writes, giving 64 hex
  // characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, digest, &len) != 1) fatal_stop("sha256: finish failed");
  return to_hex(digest, len);
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr) != 1) {
    fatal_stop("sha256: digest failed");
  }
  return to_hex(digest, len);
}

}  // namespace velto
