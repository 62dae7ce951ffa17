#pragma once
// The generic part of json_record.h: each record type becomes a table of targets that the
// streaming decoder (json_record.cc) fills value by value, keeping its state on the heap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/result.h"

namespace velto::json::detail {

// One JSON value that is not an array or an object.
struct Scalar {
  enum class Kind { null, boolean, negative, unsigned_int, floating, string };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t unsigned_int = 0;
  std::string_view raw;         // the number's text for floating
  std::string* text = nullptr;  // for string; may be moved from
};

class Frame;
using FramePtr = std::unique_ptr<Frame>;

// How a value of one C++ type is taken from JSON. A null function means that kind of JSON
// value is a type error against `expected`.
struct TargetOps {
  std::string_view expected_kind;  // "a string", "struct ", ...
  std::string_view expected_name;  // the record name after "struct "
  Status (*scalar)(void* dest, Scalar& value);
  FramePtr (*object)(void* dest);
  FramePtr (*array)(void* dest);
};

// Where the next value goes; `ops == nullptr` skips the value.
struct Target {
  void* dest = nullptr;
  const TargetOps* ops = nullptr;
};

// An open array or object being decoded.
class Frame {
 public:
  virtual ~Frame() = default;
  virtual Status on_key(std::string_view key) = 0;
  virtual Result<Target> next_target() = 0;
  virtual Status finish() = 0;
};

// Valid JSON that the parser refuses even where the value would be skipped, made acceptable
// without moving a byte: each number beyond the range of a double becomes "0.0" padded with
// blanks, each \u escape of a lone surrogate becomes \ufffd. A value so changed is refused
// after all where a field takes it.
struct Tamed {
  std::string text;
  std::vector<std::string> numbers;   // the text behind each "0.0" of `text`, in order
  std::vector<bool> lone_surrogates;  // for each string, keys included, in order
};
Tamed tame(std::string_view text);

// `retry` tells that the text is such JSON; it is then decoded again as `tame` gives it.
Status decode_into(std::string_view text, Target root, bool* retry, const Tamed* tamed = nullptr);

Status take_string(void* dest, Scalar& value);
Status take_bool(void* dest, Scalar& value);
Status take_u64(void* dest, Scalar& value);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);
std::string invalid_length(std::size_t found, std::string_view name, std::size_t fields);

inline constexpr TargetOps kStringOps{"a string", "", &take_string, nullptr, nullptr};
inline constexpr TargetOps kBoolOps{"a boolean", "", &take_bool, nullptr, nullptr};
inline constexpr TargetOps kU64Ops{"u64", "", &take_u64, nullptr, nullptr};

template <class T>
struct TargetFor;

template <class T>
Target target_for(T& dest) {
  return {&dest, &TargetFor<T>::ops};
}

template <>
struct TargetFor<std::string> {
  static constexpr const TargetOps& ops = kStringOps;
};
template <>
struct TargetFor<bool> {
  static constexpr const TargetOps& ops = kBoolOps;
};
template <>
struct TargetFor<std::uint64_t> {
  static constexpr const TargetOps& ops = kU64Ops;
};

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<decltype(R::json_fields())>;

template <class R>
constexpr std::array<std::string_view, field_count<R>> field_keys() {
  return std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
      R::json_fields());
}

// The number of leading array elements that must be present: up to the last required field.
template <class R>
constexpr std::size_t min_elements() {
  std::size_t n = 0, i = 0;
  std::apply([&](const auto&... f) { ((++i, n = f.is_required ? i : n), ...); }, R::json_fields());
  return n;
}

template <class R>
Target field_target(R& record, std::size_t index) {
  Target t;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) { ((i++ == index ? (t = target_for(record.*(f.member))) : t), ...); },
      R::json_fields());
  return t;
}

template <class R>
class RecordObjectFrame final : public Frame {
 public:
  explicit RecordObjectFrame(R& record) : record_(record) {}

  Status on_key(std::string_view key) override {
    static constexpr auto keys = field_keys<R>();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != key) continue;
      if (seen_[i]) return fail(duplicate_field(key));
      seen_[i] = true;
      pending_ = field_target(record_, i);
      return {};
    }
    pending_ = Target{};
    return {};
  }

  Result<Target> next_target() override { return pending_; }

  Status finish() override {
    static constexpr auto keys = field_keys<R>();
    std::size_t i = 0;
    std::string missing;
    std::apply(
        [&](const auto&... f) {
          ((missing.empty() && f.is_required && !seen_[i] ? (missing = missing_field(keys[i]), 0)
                                                          : 0,
            ++i),
           ...);
        },
        R::json_fields());
    if (!missing.empty()) return fail(std::move(missing));
    return {};
  }

 private:
  R& record_;
  std::array<bool, field_count<R>> seen_{};
  Target pending_;
};

template <class R>
class RecordArrayFrame final : public Frame {
 public:
  explicit RecordArrayFrame(R& record) : record_(record) {}

  Status on_key(std::string_view) override { return fail("unexpected key in an array"); }

  // Elements beyond the last field are skipped here and counted for the error in finish().
  Result<Target> next_target() override {
    const std::size_t index = count_++;
    if (index < field_count<R>) return field_target(record_, index);
    return Target{};
  }

  Status finish() override {
    if (count_ < min_elements<R>() || count_ > field_count<R>) {
      return fail(invalid_length(count_, R::json_name, field_count<R>));
    }
    return {};
  }

 private:
  R& record_;
  std::size_t count_ = 0;
};

template <class R>
class VectorFrame final : public Frame {
 public:
  explicit VectorFrame(std::vector<R>& items) : items_(items) {}

  Status on_key(std::string_view) override { return fail("unexpected key in an array"); }

  // The element before is complete (its frame is closed), so growing the vector is safe.
  Result<Target> next_target() override {
    items_.emplace_back();
    return target_for(items_.back());
  }

  Status finish() override { return {}; }

 private:
  std::vector<R>& items_;
};

template <class R>
struct TargetFor {
  static FramePtr object(void* dest) {
    return std::make_unique<RecordObjectFrame<R>>(*static_cast<R*>(dest));
  }
  static FramePtr array(void* dest) {
    return std::make_unique<RecordArrayFrame<R>>(*static_cast<R*>(dest));
  }
  static constexpr TargetOps ops{"struct ", R::json_name, nullptr, &object, &array};
};

template <class R>
struct TargetFor<std::vector<R>> {
  static FramePtr array(void* dest) {
    return std::make_unique<VectorFrame<R>>(*static_cast<std::vector<R>*>(dest));
  }
  static constexpr TargetOps ops{"a sequence", "", nullptr, nullptr, &array};
};

}  // namespace velto::json::detail

namespace velto::json {

template <class R>
Result<R> decode(std::string_view text) {
  R value{};
  bool retry = false;
  auto done = detail::decode_into(text, detail::target_for(value), &retry);
  if (!done && retry) {
    const detail::Tamed tamed = detail::tame(text);
    value = R{};
    done = detail::decode_into(tamed.text, detail::target_for(value), nullptr, &tamed);
  }
  if (!done) return fail(done.error());
  return value;
}

}  // namespace velto::json
