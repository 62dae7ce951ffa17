#pragma once
// Strict decoding of JSON records.
//
// A record type declares itself once:
//
//   struct Release {
//     std::string version, url, sha256;
//     std::uint64_t size = 0;
//     static constexpr std::string_view json_name = "Release";
//     static constexpr auto json_fields() {
//       return std::tuple{json::required("version", &Release::version),
//                         json::required("url", &Release::url),
//                         json::required("sha256", &Release::sha256),
//                         json::required("size", &Release::size)};
//     }
//   };
//   Result<Release> r = json::decode<Release>(text);
//
// Rules: an object is read key by key in any order; unknown keys are skipped whatever their
// value; a repeated field key is an error ("duplicate field `version`"); a missing required
// field is an error ("missing field `version`", the first missing one in field order); an
// optional field keeps its default member value only when its key is absent, never for null;
// strings only for std::string, true/false only for bool, unsigned 64-bit integers only for
// std::uint64_t; std::vector<R> of records is a JSON array decoded element by element. The
// array form of a record holds the field values in field order; missing trailing optional
// fields keep their defaults, too few required or too many elements is an error ("invalid
// length 1, expected struct Release with 4 elements"). Any other kind of value is an error
// naming the record ("invalid type: string \"x\", expected struct Release"). Only white space
// may follow the value.
#include <string_view>

#include "base/result.h"

namespace velto::json {

template <class R, class T>
struct FieldDesc {
  std::string_view key;
  T R::*member;
  bool is_required;
};

template <class R, class T>
constexpr FieldDesc<R, T> required(std::string_view key, T R::*member) {
  return {key, member, true};
}
template <class R, class T>
constexpr FieldDesc<R, T> optional(std::string_view key, T R::*member) {
  return {key, member, false};
}

template <class R>
Result<R> decode(std::string_view text);

}  // namespace velto::json

#include "base/json_record_impl.h"  // IWYU pragma: export
