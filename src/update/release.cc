/*
 * Checks on the feed's release record: digest text, decoding, validation against the download host
 * and size limit, version ranking, the refusal window and query joining.
 */
#include "update/release.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/semver.h"
#include "base/text.h"
#include "net/url.h"
#include "update/updater.h"

namespace velto {

bool is_sha256_hex(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // The length is taken after trimming, so surrounding white space is allowed while 63 or 65
  // digits fail.
  if (trimmed.size() != 64) return false;
  for (const char c : trimmed) {
    if (!is_ascii_hex_digit(c)) return false;
  }
  return true;
}

std::string sha256_text_error() { return "sha256 is not a 64-char hex string"; }

std::string normalized_sha256(std::string_view text) { return ascii_lower(trim_white_space(text)); }

Result<Release> decode_release(std::string_view body) {
  Result<Release> release = json::decode<Release>(decode_utf8_lossy(body));
  if (!release) return fail(fmt::format("version json: {}", release.error()));
  return release;
}

Status validate_release(const Release& release) {
  if (Result<Version> v = Version::parse(trim_white_space(release.version)); !v) {
    return fail(fmt::format("version invalid: {}", v.error()));
  }
  Result<net::Url> url = net::Url::parse(trim_white_space(release.url));
  if (!url) return fail(fmt::format("installer url invalid: {}", url.error()));
  if (url->scheme() != "https") {
    return fail(fmt::format("installer url scheme not https: {}", url->href()));
  }
  // An address host is refused even when its text equals DOWNLOAD_HOST; only a domain name
  // matches.
  if (url->host_kind() != net::HostKind::Domain || url->host() != DOWNLOAD_HOST) {
    return fail(fmt::format("installer url host not allowed: {}", url->href()));
  }
  // Lower-casing lets the prefix and suffix match in any letter case, e.g. /Downloads/Setup.EXE
  // passes.
  const std::string path = ascii_lower(url->path());
  if (!path.starts_with("/downloads/") || !path.ends_with(".exe")) {
    return fail(fmt::format("installer url path not allowed: {}", url->href()));
  }
  if (release.size < 1 || release.size > MAX_INSTALLER_SIZE) {
    return fail(fmt::format("installer size out of range: {}", release.size));
  }
  if (!is_sha256_hex(release.sha256)) return fail(sha256_text_error());
  return {};
}

bool is_newer(std::string_view remote, std::string_view local) {
  Result<Version> r = Version::parse(trim_white_space(remote));
  Result<Version> l = Version::parse(trim_white_space(local));
  // An unparseable version on either side gives false, so a bad feed or local version never counts
  // as an update.
  return r && l && *r > *l;
}

bool refusal_holds(const Refusal& refusal, std::string_view version, std::uint64_t now) {
  if (refusal.version != version) return false;
  // Clamped to zero when the clock is behind refused_at; e.g. refused_at=1000 and now=900 give age
  // 0, which holds.
  const std::uint64_t age = now > refusal.refused_at ? now - refusal.refused_at : 0;
  return age < REFUSAL_WINDOW_SECS;
}

std::string append_query(std::string_view url, std::string_view query) {
  const char* joint = url.find('?') == std::string_view::npos ? "?" : "&";
  return fmt::format("{}{}{}", url, joint, query);
}

}  // namespace velto
