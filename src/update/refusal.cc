/*
 * Keeps the user's postponement of one version as a small JSON state file in the roaming data
 * folder. Reading caps the file at MAX_STATE_FILE_BYTES and turns every failure into no refusal.
 * Writing encodes the record, replaces the file through a temporary sibling and then stores the
 * refusal in the updater under its mutex.
 */
#include "update/refusal.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/data_dirs.h"
#include "app/log.h"
#include "base/files.h"
#include "base/json_record.h"
#include "base/text.h"

namespace velto {
namespace fs = std::filesystem;

namespace {

// Every unreadable-state log line carries this prefix and says the state counts as none.
void log_unreadable(std::string_view reason) {
  log_line(fmt::format("update: refusal state unreadable ({}), treated as none", reason));
}

// A regular file past the cap: not a state this program wrote.
bool past_cap(const fs::path& path) {
  // Only consulted after a capped read failed, so a missing file or a non-regular entry stays
  // silent and only an oversized regular file is logged.
  std::error_code ec;
  const fs::file_status kind = fs::status(path, ec);
  if (ec || !fs::is_regular_file(kind)) return false;
  const std::uintmax_t size = fs::file_size(path, ec);
  return !ec && size > MAX_STATE_FILE_BYTES;
}

// Writes the state file; the first failing step's text.
Status write_refusal_file(const std::string& content) {
  std::optional<fs::path> path = update_state_path();
  // Without APPDATA nothing is written, and the empty status counts as success.
  if (!path) return {};
  if (Status made = create_dirs(path->parent_path()); !made) return made;
  fs::path tmp = *path;
  // Turns update-state.json into update-state.json.tmp beside it, the file atomic_replace is given
  // for the replacement.
  tmp.replace_extension("json.tmp");
  return atomic_replace(*path, tmp, content);
}

}  // namespace

constexpr auto Refusal::json_fields() {
  return std::tuple{json::required("version", &Refusal::version),
                    json::required("refused_at", &Refusal::refused_at)};
}

Result<Refusal> decode_refusal(std::string_view text) { return json::decode<Refusal>(text); }

Result<std::string> encode_refusal(const Refusal& refusal) {
  std::string version;
  try {
    // Only the version goes through the JSON library, which throws on invalid UTF-8; refused_at is
    // an integer and is formatted directly.
    version = nlohmann::json(refusal.version).dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  return fmt::format(R"({{"version":{},"refused_at":{}}})", version, refusal.refused_at);
}

std::optional<fs::path> update_state_path() {
  std::optional<fs::path> dir = roaming_data_dir();
  if (!dir) return std::nullopt;
  return *dir / "update-state.json";
}

std::optional<Refusal> read_refusal_state() {
  std::optional<fs::path> path = update_state_path();
  if (!path) return std::nullopt;
  Result<std::string> text = read_file(*path, MAX_STATE_FILE_BYTES);
  if (!text) {
    if (past_cap(*path)) log_unreadable(fmt::format("larger than {} bytes", MAX_STATE_FILE_BYTES));
    return std::nullopt;
  }
  // Invalid UTF-8 is dropped without a log line, unlike a decode failure.
  if (!is_valid_utf8(*text)) return std::nullopt;
  Result<Refusal> refusal = decode_refusal(*text);
  if (!refusal) {
    log_unreadable(refusal.error());
    return std::nullopt;
  }
  return *refusal;
}

void record_refusal(Updater& updater, Refusal refusal) {
  Result<std::string> content = encode_refusal(refusal);
  if (!content) {
    log_line(fmt::format("update: encode refusal failed: {}", content.error()));
    return;
  }
  if (Status written = write_refusal_file(*content); !written) {
    log_line(fmt::format("update: write refusal failed: {}", written.error()));
  }
  std::lock_guard lock(updater.refusal_mutex);
  updater.refusal = std::move(refusal);
}

}  // namespace velto
