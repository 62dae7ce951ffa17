/*
 * Decodes JSON text straight into typed destinations through nlohmann's SAX interface, with error
 * texts in a fixed wording. decode_into runs the parser with a Router, which asks the current
 * frame (or the root) for the next Target and hands each scalar to that target's ops. For each
 * container it pushes a frame from ops.object or ops.array and pops it after finish, and a target
 * without ops is skipped whole. When the parser fails on a number it cannot hold or on a surrogate
 * escape, the router flags a retry. tame rewrites such numbers and lone surrogate escapes in a
 * copy of the same length and records them, so that a second decode can have the router put the
 * original numbers back and refuse the rewritten strings, both in document order.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

#include "base/json_record.h"
#include "base/ascii.h"
#include "base/text.h"

namespace velto::json::detail {

namespace {

// The string as a quoted literal with its special characters escaped.
std::string quote_literal(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", b);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A floating value shows its raw text, so the number prints as it was written in the input.
std::string describe(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::null: return "null";
    case Scalar::Kind::boolean: return fmt::format("boolean `{}`", v.boolean);
    case Scalar::Kind::negative: return fmt::format("integer `{}`", v.negative);
    case Scalar::Kind::unsigned_int: return fmt::format("integer `{}`", v.unsigned_int);
    case Scalar::Kind::floating: return fmt::format("floating point `{}`", v.raw);
    case Scalar::Kind::string: return "string " + quote_literal(*v.text);
  }
  return "value";
}

// Joined with no separator, so any space between the kind and the name must be part of
// expected_kind.
std::string expected_text(const TargetOps& ops) {
  return std::string(ops.expected_kind) + std::string(ops.expected_name);
}

std::string invalid_type(std::string_view what, const TargetOps& ops) {
  return fmt::format("invalid type: {}, expected {}", what, expected_text(ops));
}

constexpr std::string_view kStandIn = "0.0";

// The JSON number grammar.
bool is_number_token(std::string_view t) {
  // True only when the whole token matches: "-012" fails on its leading zero, "1." and "1e" on an
  // empty digit run, and "1x" on the leftover character.
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t int_start = i;
  const std::size_t int_digits = digits();
  if (int_digits == 0 || (int_digits > 1 && t[int_start] == '0')) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

// True for an optional minus followed by digits only, so "-0" and "123" pass while "1.0" and "-"
// do not.
bool integer_form(std::string_view raw) {
  if (!raw.empty() && raw.front() == '-') raw.remove_prefix(1);
  return !raw.empty() && raw.find_first_not_of("0123456789") == std::string_view::npos;
}

// Receives the parser's events and routes each value to its target. All state lives in
// `frames_` and `skip_depth_`, so nesting depth costs heap, never stack.
class Router final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // tamed may be null for text that did not pass through tame; then no number is restored and no
  // string is refused.
  Router(Target root, const Tamed* tamed) : root_(root), tamed_(tamed) {}

  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool v) override {
    Scalar s;
    s.kind = Scalar::Kind::boolean;
    s.boolean = v;
    return scalar(s);
  }
  // The parser reports integers written with a minus sign here, "-0" included.
  bool number_integer(number_integer_t v) override {
    Scalar s;
    s.kind = Scalar::Kind::negative;
    s.negative = v;
    // A zero here can only be "-0". It is kept as floating with that raw text, so messages show
    // the sign and take_u64 reports an invalid value instead of storing 0.
    if (v == 0) {
      s.kind = Scalar::Kind::floating;
      s.raw = "-0";
    }
    return scalar(s);
  }
  bool number_unsigned(number_unsigned_t v) override {
    Scalar s;
    s.kind = Scalar::Kind::unsigned_int;
    s.unsigned_int = v;
    return scalar(s);
  }
  bool number_float(number_float_t, const string_t& raw) override {
    Scalar s;
    s.kind = Scalar::Kind::floating;
    s.raw = raw;
    // Every stand-in, skipped or not, takes the next original so the count stays in step.
    if (tamed_ != nullptr && s.raw == kStandIn && next_number_ < tamed_->numbers.size()) {
      // tame records an entry for every kStandIn token it leaves in the text, literal or
      // rewritten, so next_number_ walks them in document order.
      s.raw = tamed_->numbers[next_number_++];
    }
    return scalar(s);
  }
  bool string(string_t& v) override {
    // Each string value and each key takes one entry of tamed->lone_surrogates in document order;
    // a rewritten string is refused unless its value is being skipped.
    if (next_string_has_lone_surrogate()) return skip_only(kLoneSurrogate);
    Scalar s;
    s.kind = Scalar::Kind::string;
    s.text = &v;
    return scalar(s);
  }
  bool binary(binary_t&) override { return error("invalid type: bytes"); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    // Read before the skip test, so that keys inside skipped containers still advance next_string_
    // and keep it in step with tame's entries.
    const bool lone_surrogate = next_string_has_lone_surrogate();
    if (skip_depth_ > 0) return true;
    if (lone_surrogate) return error(std::string(kLoneSurrogate));
    auto ok = frames_.back()->on_key(k);
    return ok ? true : error(std::move(ok.error()));
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Once a complete root value has been taken, any further parse failure means there is text
    // after it.
    if (done_) return error("trailing characters");
    std::string_view what = ex.what();
    // Overflowing numbers and surrogate escapes are exactly what tame rewrites, so only these mark
    // the text as worth decoding again.
    if (ex.id == kNumberOverflow || what.find("surrogate") != std::string_view::npos) retry_ = true;
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      const auto end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    // The message quotes the input, which need not be valid UTF-8.
    return error(decode_utf8_lossy(what));
  }

  // Returned as a mutable reference so that decode_into can move the first error out.
  std::string& error_text() { return error_; }
  bool retry() const { return retry_; }

 private:
  bool next_string_has_lone_surrogate() {
    return tamed_ != nullptr && next_string_ < tamed_->lone_surrogates.size() &&
           tamed_->lone_surrogates[next_string_++];
  }

  // A value that only a skip may take.
  bool skip_only(std::string_view refusal) {
    // Consumes the value's target as scalar does; a target without ops means the value is ignored,
    // so the refused value passes there.
    if (skip_depth_ > 0) return true;
    auto target = next_target();
    if (!target) return error(std::move(target.error()));
    if (target->ops == nullptr) return true;
    return error(std::string(refusal));
  }

  Result<Target> next_target() {
    // At the top level only one value is allowed; after done_ the root has already been filled.
    if (frames_.empty()) {
      if (done_) return fail("trailing characters");
      return root_;
    }
    return frames_.back()->next_target();
  }

  bool scalar(Scalar s) {
    if (skip_depth_ > 0) return true;
    auto target = next_target();
    if (!target) return error(std::move(target.error()));
    if (target->ops == nullptr) return true;
    const TargetOps& ops = *target->ops;
    if (ops.scalar == nullptr) return error(invalid_type(describe(s), ops));
    if (auto ok = ops.scalar(target->dest, s); !ok) return error(std::move(ok.error()));
    // A scalar at the root completes the document.
    if (frames_.empty()) done_ = true;
    return true;
  }

  bool open(bool object) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    auto target = next_target();
    if (!target) return error(std::move(target.error()));
    // No ops: the whole container is skipped, with nested opens counted in skip_depth_ until the
    // matching close brings it back to zero.
    if (target->ops == nullptr) {
      skip_depth_ = 1;
      return true;
    }
    const TargetOps& ops = *target->ops;
    auto make = object ? ops.object : ops.array;
    if (make == nullptr) return error(invalid_type(object ? "map" : "sequence", ops));
    frames_.push_back(make(target->dest));
    return true;
  }

  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    // A frame is always on the stack here, because the parser balances every end with its start
    // and skipped starts were counted above.
    auto ok = frames_.back()->finish();
    if (!ok) return error(std::move(ok.error()));
    frames_.pop_back();
    if (frames_.empty()) done_ = true;
    return true;
  }

  bool error(std::string text) {
    // The first error is kept, and every call returns false, which stops the parser.
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  static constexpr int kNumberOverflow = 406;  // nlohmann's out_of_range.406
  static constexpr std::string_view kLoneSurrogate = "lone surrogate in a \\u escape";

  Target root_;
  const Tamed* tamed_;
  // Indexes into tamed_->numbers and tamed_->lone_surrogates; each only moves forward.
  std::size_t next_number_ = 0;
  std::size_t next_string_ = 0;
  bool retry_ = false;
  std::vector<FramePtr> frames_;
  // Nonzero while inside a container whose target has no ops: the number of its still-open levels.
  std::size_t skip_depth_ = 0;
  // Set once the root value is complete; any later value is trailing characters.
  bool done_ = false;
  std::string error_;
};

}  // namespace

// Moves the text out of the parser's buffer, which string() passed by pointer, instead of copying
// it.
Status take_string(void* dest, Scalar& value) {
  if (value.kind != Scalar::Kind::string) return fail(invalid_type(describe(value), kStringOps));
  *static_cast<std::string*>(dest) = std::move(*value.text);
  return {};
}

Status take_bool(void* dest, Scalar& value) {
  if (value.kind != Scalar::Kind::boolean) return fail(invalid_type(describe(value), kBoolOps));
  *static_cast<bool*>(dest) = value.boolean;
  return {};
}

// Only plain non-negative integers that fit: no sign, fraction or exponent.
Status take_u64(void* dest, Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::unsigned_int:
      *static_cast<std::uint64_t*>(dest) = value.unsigned_int;
      return {};
    // Integers read with a minus sign get an invalid value message, not an invalid type one.
    case Scalar::Kind::negative:
      return fail(fmt::format("invalid value: integer `{}`, expected u64", value.negative));
    case Scalar::Kind::floating:
      // "-0" from number_integer arrives here and is worded as an integer; any other floating
      // value falls through to invalid type.
      if (integer_form(value.raw)) {
        return fail(fmt::format("invalid value: integer `{}`, expected u64", value.raw));
      }
      break;
    default: break;
  }
  return fail(invalid_type(describe(value), kU64Ops));
}

std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
// The message uses the arguments as given: invalid_length(2, "Point", 3) reads "invalid length 2,
// expected struct Point with 3 elements".
std::string invalid_length(std::size_t found, std::string_view name, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} elements", found, name, fields);
}

namespace {

// The UTF-16 code unit of the \u escape at `i` (pointing at the backslash), or -1.
long escape_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  const std::string_view hex = text.substr(i + 2, 4);
  if (!std::ranges::all_of(hex, [](char c) { return is_ascii_hex_digit(c); })) return -1;
  return std::stol(std::string(hex), nullptr, 16);
}

bool is_high(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// From the opening quote at `i`: the index of the closing quote (or the end); lone surrogate
// escapes on the way become \ufffd.
std::size_t tame_string(std::string& text, std::size_t i, bool& changed) {
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\') continue;
    const long unit = escape_unit(text, i);
    // A high escape followed at once by a low one is a valid pair: i moves 11 on, and the loop's
    // ++i then steps past both escapes, 12 characters in all.
    if (is_high(unit) && is_low(escape_unit(text, i + 6))) {
      i += 11;
    } else if (is_high(unit) || is_low(unit)) {
      // The replacement has the same length as the six characters it replaces, so later offsets do
      // not move; i += 5 plus the loop's ++i steps past it.
      text.replace(i, 6, "\\ufffd");
      changed = true;
      i += 5;
    } else {
      // Any other escape skips the escaped character, so \" does not end the string.
      ++i;
    }
  }
  return i;
}

}  // namespace

Tamed tame(std::string_view input) {
  static constexpr std::string_view kNumberChars = "0123456789+-.eE";
  Tamed tamed{std::string(input), {}, {}};
  std::string& text = tamed.text;
  // Strings are passed over whole, so digits inside them are never taken for numbers.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      bool changed = false;
      i = tame_string(text, i, changed);
      // One entry per string, keys included, in order; Router::next_string_has_lone_surrogate
      // reads them back in the same order.
      tamed.lone_surrogates.push_back(changed);
      continue;
    }
    // A number starts with a minus sign or a digit; the letters of true, false and null and any
    // punctuation are passed over.
    if (c != '-' && (c < '0' || c > '9')) continue;
    std::size_t end = i;
    while (end < text.size() && kNumberChars.find(text[end]) != std::string_view::npos) ++end;
    const std::string token = text.substr(i, end - i);
    // A literal equal to kStandIn is recorded as itself, so that Router::number_float hands every
    // kStandIn in the text its own entry.
    if (token == kStandIn) {
      tamed.numbers.push_back(token);
    } else if (token.size() > kStandIn.size() && is_number_token(token) &&
               !nlohmann::json::accept(token)) {
      // Only grammatical tokens that the library refuses, and that are longer than kStandIn, are
      // rewritten: a 7-character token becomes kStandIn plus 4 spaces, which keeps every later
      // offset.
      tamed.numbers.push_back(token);
      text.replace(i, token.size(),
                   std::string(kStandIn) + std::string(token.size() - kStandIn.size(), ' '));
    }
    // Resumes after the token, since the loop's ++i moves from end - 1 to end.
    i = end - 1;
  }
  return tamed;
}

Status decode_into(std::string_view text, Target root, bool* retry, const Tamed* tamed) {
  // Empty or white-space-only text fails before any parsing.
  if (text.find_first_not_of(" \t\n\r") == std::string_view::npos) {
    return fail("EOF while parsing a value");
  }
  // The parser would skip a byte order mark; it is not white space, so it is refused.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value, found a byte order mark");
  // The parser takes a NUL byte for the end of the input. JSON allows it nowhere, so a text
  // that holds one fails: as trailing characters when what comes before is a complete value.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The prefix is decoded into the targets first, so its own error takes precedence: "1\0" gives
    // trailing characters, while "\0" alone gives EOF while parsing a value.
    if (auto before = decode_into(text.substr(0, nul), root, retry, tamed); !before) {
      return before;
    }
    return fail("trailing characters");
  }
  Router router(root, tamed);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &router)) {
    // retry is written only on failure; a successful decode leaves the caller's flag untouched.
    if (retry != nullptr) *retry = router.retry();
    std::string& err = router.error_text();
    return fail(err.empty() ? std::string("invalid JSON") : std::move(err));
  }
  return {};
}

}  // namespace velto::json::detail
