#include "update/refusal.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json_record.h"

namespace velto {

constexpr auto Refusal::json_fields() {
  return std::tuple{json::required("version", &Refusal::version),
                    json::required("refused_at", &Refusal::refused_at)};
}

Result<Refusal> decode_refusal(std::string_view text) { return json::decode<Refusal>(text); }

Result<std::string> encode_refusal(const Refusal& refusal) {
  std::string version;
  try {
    version = nlohmann::json(refusal.version).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return fmt::format(R"({{"version":{},"refused_at":{}}})", version, refusal.refused_at);
}

}  // namespace velto
