#pragma once
// The update state file, "update-state.json" in the roaming data folder: one Refusal as
// compact JSON, read at start and written when the user postpones a version.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/updater.h"

namespace velto {

// The largest state this program writes: a version from a feed body of at most MAX_FEED_BODY
// bytes, where a byte of the body becomes at most three in the file (an invalid byte is read
// as U+FFFD; an escape is never longer written again than read), and the record around it.
inline constexpr std::uint64_t MAX_STATE_FILE_BYTES = 3 * MAX_FEED_BODY + 64;

// Strict: both keys required, also as a two-element array; only white space may follow.
Result<Refusal> decode_refusal(std::string_view text);
// {"version":"...","refused_at":N} with standard JSON escaping; fails on invalid UTF-8.
Result<std::string> encode_refusal(const Refusal& refusal);

// None without APPDATA.
std::optional<std::filesystem::path> update_state_path();
// The refusal the file holds. A file that is missing or cannot be read counts as none; one
// that cannot be decoded, or is longer than any state written, too, with a log line.
std::optional<Refusal> read_refusal_state();
// Keeps `refusal` in the updater and writes it to the file (a failed write is logged and the
// refusal still holds for this run); a refusal that cannot be encoded is logged and dropped.
void record_refusal(Updater& updater, Refusal refusal);

}  // namespace velto
