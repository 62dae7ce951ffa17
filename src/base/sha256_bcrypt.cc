// SHA-256 through BCrypt, for the Windows build (OpenSSL is not available there).
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstddef>

#include "base/result.h"
#include "base/sha256.h"

namespace velto {

namespace {

constexpr std::size_t kDigestSize = 32;

bool ok(NTSTATUS status) { return status >= 0; }

std::string to_hex(const std::array<unsigned char, kDigestSize>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace

// mingw's bcrypt.h has no BCRYPT_SHA256_ALG_HANDLE, so each object opens the provider.
struct Sha256::Impl {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (alg != nullptr) BCryptCloseAlgorithmProvider(alg, 0);
  }
};

// BCrypt fails here only when out of memory or broken; no caller could recover from that.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!ok(BCryptOpenAlgorithmProvider(&impl_->alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !ok(BCryptCreateHash(impl_->alg, &impl_->hash, nullptr, 0, nullptr, 0, 0))) {
    fatal_stop("sha256: digest context unavailable");
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  // BCryptHashData takes a ULONG length: larger inputs go in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), kPiece);
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
    if (!ok(BCryptHashData(impl_->hash, bytes, static_cast<ULONG>(n), 0))) {
      fatal_stop("sha256: update failed");
    }
    data.remove_prefix(n);
  }
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, kDigestSize> digest{};
  if (!ok(BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    fatal_stop("sha256: finish failed");
  }
  return to_hex(digest);
}

std::string sha256_hex(std::string_view data) {
  Sha256 digest;
  digest.update(data);
  return digest.finish_hex();
}

}  // namespace velto
