#pragma once
// Semantic Versioning 2.0.0: strict parse, display form and ordering
// (major, minor, patch, pre-release precedence, then build metadata as a last tie-break).
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto {

class Version {
 public:
  // Strict: no leading "v", no leading zeros in numeric identifiers, no empty identifiers,
  // no white space. Errors are short English texts.
  static Result<Version> parse(std::string_view text);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  const std::string& pre() const { return pre_; }      // "" when none, else "rc.1"
  const std::string& build() const { return build_; }  // "" when none

  std::string str() const;  // "1.2.3-rc.1+b5"

  // Total order including the build-metadata tie-break (none ranks below any).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

 private:
  std::uint64_t major_ = 0, minor_ = 0, patch_ = 0;
  std::string pre_, build_;
};

}  // namespace velto
