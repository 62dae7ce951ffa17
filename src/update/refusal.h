#pragma once
// The update state file's content: one Refusal as compact JSON.
#include <string_view>

#include "base/result.h"
#include "update/updater.h"

namespace velto {

// Strict: both keys required, also as a two-element array; only white space may follow.
Result<Refusal> decode_refusal(std::string_view text);
// {"version":"...","refused_at":N} with standard JSON escaping; fails on invalid UTF-8.
Result<std::string> encode_refusal(const Refusal& refusal);

}  // namespace velto
