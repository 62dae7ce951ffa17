// The basic URL parser's state machine. It walks the UTF-8 bytes of the input: every state
// decision is on an ASCII character, and bytes of other characters are only copied or
// percent-encoded, which gives the same result as walking code points.
#include <string>

#include "base/ascii.h"
#include "base/text.h"
#include "net/url_host.h"
#include "net/url_percent.h"
#include "net/url_record.h"

namespace velto::net::url_detail {
namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// at() returns bytes as 0 to 255, so -1 marks the end of input and cannot equal a real byte.
constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2), false)) return false;
  // A drive letter only counts when it is followed by the end or by a path, query or fragment
  // delimiter: "c:/x" and "c:" match, "c:x" does not.
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ascii_ci(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ascii_ci(s, ".%2e") || equals_ascii_ci(s, "%2e.") ||
         equals_ascii_ci(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
std::string clean_input(std::string_view input) {
  // Every byte up to 0x20 is trimmed from both ends, then tabs, LFs and CRs inside are dropped.
  // Invalid UTF-8 goes through the lossy decoder, so later states see valid text.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  if (!is_valid_utf8(out)) out = decode_utf8_lossy(out);
  return out;
}

// Each step gets one byte, or kEof, at p_, and states move p_ to re-read or skip bytes. buffer_
// collects text across steps for the scheme, authority, host, port and path states.
class Parser {
 public:
  Parser(std::string input, const UrlRecord* base) : input_(std::move(input)), base_(base) {}

  Result<UrlRecord> run();

 private:
  int at(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  std::string_view rest_from_here() const {
    return p_ < input_.size() ? std::string_view(input_).substr(p_) : std::string_view();
  }
  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  void back() { --p_; }  // wraps at 0; the loop's ++ brings it back
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  void shorten_path();

  Status step(int c);
  Status scheme_state(int c);
  Status no_scheme_state(int c);
  void relative_state(int c);
  Status authority_state(int c);
  Status host_state(int c);
  Status port_state(int c);
  void file_state(int c);
  void file_slash_state(int c);
  Status file_host_state(int c);
  void path_start_state(int c);
  void path_state(int c);
  void opaque_path_state(int c);
  void query_state(int c);

  std::string input_;
  const UrlRecord* base_;
  UrlRecord url_;
  bool special_ = false;
  State state_ = State::SchemeStart;
  std::size_t p_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<UrlRecord> Parser::run() {
  // The end of input is fed as kEof at p_ == size. A state that backs up at kEof moves p_ to size
  // - 1, so the loop feeds kEof again to the new state before stopping.
  for (p_ = 0;; ++p_) {
    const int c = at(p_);
    if (auto ok = step(c); !ok) return fail(ok.error());
    if (p_ == input_.size()) break;
  }
  return std::move(url_);
}

Status Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_.push_back(ascii_lower(c));
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        back();
      }
      return {};
    case State::Scheme: return scheme_state(c);
    case State::NoScheme: return no_scheme_state(c);
    case State::SpecialRelativeOrAuthority:
      // Consumes both slashes of "//". Otherwise the byte is re-read in Relative, as for
      // "http:foo" against an http base.
      if (c == '/' && at(p_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::Relative;
        back();
      }
      return {};
    case State::PathOrAuthority:
      if (c == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        back();
      }
      return {};
    case State::Relative: relative_state(c); return {};
    case State::RelativeSlash:
      // The first slash has been read. A second slash starts an authority; anything else keeps the
      // base's authority and starts an absolute path with this byte.
      if (special_ && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        copy_authority_from_base();
        state_ = State::Path;
        back();
      }
      return {};
    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      // Consumes both slashes only when both are there. IgnoreSlashes then skips any further '/'
      // or '\', so "http:h" also reaches Authority at 'h'.
      if (c == '/' && at(p_ + 1) == '/') {
        ++p_;
      } else {
        back();
      }
      return {};
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::Authority;
        back();
      }
      return {};
    case State::Authority: return authority_state(c);
    case State::Host: return host_state(c);
    case State::Port: return port_state(c);
    case State::File: file_state(c); return {};
    case State::FileSlash: file_slash_state(c); return {};
    case State::FileHost: return file_host_state(c);
    case State::PathStart: path_start_state(c); return {};
    case State::Path: path_state(c); return {};
    case State::OpaquePath: opaque_path_state(c); return {};
    case State::Query: query_state(c); return {};
    case State::Fragment:
      if (c != kEof)
        append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
      return {};
  }
  return {};
}

Status Parser::scheme_state(int c) {
  if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_.push_back(ascii_lower(c));
    return {};
  }
  if (c != ':') {
    buffer_.clear();
    state_ = State::NoScheme;
    // Not a scheme after all: the loop's ++ turns this into 0, so the whole input is parsed again
    // as a relative reference.
    p_ = static_cast<std::size_t>(-1);  // start over
    return {};
  }
  set_scheme(std::move(buffer_));
  buffer_.clear();
  if (url_.scheme == "file") {
    state_ = State::File;
  } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = State::SpecialRelativeOrAuthority;
  } else if (special_) {
    state_ = State::SpecialAuthoritySlashes;
  } else if (at(p_ + 1) == '/') {
    state_ = State::PathOrAuthority;
    ++p_;
  } else {
    url_.opaque_path = true;
    url_.path.assign(1, std::string());
    state_ = State::OpaquePath;
  }
  return {};
}

Status Parser::no_scheme_state(int c) {
  // With an opaque-path base, only a fragment reference like "#x" is allowed; it copies the
  // scheme, path and query and starts a new fragment.
  if (base_ == nullptr || (base_->opaque_path && c != '#')) {
    return fail("relative URL without a base");
  }
  if (base_->opaque_path) {
    set_scheme(base_->scheme);
    url_.opaque_path = true;
    url_.path = base_->path;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else {
    state_ = base_->scheme == "file" ? State::File : State::Relative;
    back();
  }
  return {};
}

void Parser::relative_state(int c) {
  set_scheme(base_->scheme);
  if (is_slash(c)) {
    state_ = State::RelativeSlash;
    return;
  }
  copy_authority_from_base();
  url_.path = base_->path;
  url_.query = base_->query;
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    url_.query.reset();
    shorten_path();
    state_ = State::Path;
    back();
  }
}

Status Parser::authority_state(int c) {
  if (c == '@') {
    // A second '@' means the earlier one belonged to the userinfo, so "%40" is put in front of
    // this chunk. The chunk is appended to the username or password already filled, so "a@b@h"
    // gives username "a" followed by "%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username,
                     static_cast<unsigned char>(b), EncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
    if (at_sign_seen_ && buffer_.empty()) return fail("empty host");
    // Backs up over the buffered bytes and the delimiter. After the loop's ++, Host re-reads from
    // just after the last '@', or from the start of the authority when there was none.
    p_ -= buffer_.size() + 1;
    buffer_.clear();
    state_ = State::Host;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

Status Parser::host_state(int c) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail("empty host");
    auto host = parse_host(buffer_, !special_);
    if (!host) return fail(host.error());
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::Port;
  } else if (c == kEof || is_slash(c) || c == '?' || c == '#') {
    back();
    if (special_ && buffer_.empty()) return fail("empty host");
    if (buffer_.empty()) {
      url_.host = Host{HostKind::Empty, {}};
    } else {
      auto host = parse_host(buffer_, !special_);
      if (!host) return fail(host.error());
      url_.host = std::move(*host);
    }
    buffer_.clear();
    state_ = State::PathStart;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

Status Parser::port_state(int c) {
  if (is_ascii_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  if (c != kEof && !is_slash(c) && c != '?' && c != '#') return fail("invalid port number");
  if (!buffer_.empty()) {
    std::uint32_t port = 0;
    // The check runs after each digit, so the value stays below 655360 and cannot overflow.
    // Leading zeros are accepted, and a port equal to default_port(scheme) is stored as none.
    for (char d : buffer_) {
      port = port * 10 + static_cast<std::uint32_t>(d - '0');
      if (port > 65535) return fail("invalid port number");
    }
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = static_cast<std::uint16_t>(port);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  back();
  return {};
}

void Parser::file_state(int c) {
  set_scheme("file");
  url_.host = Host{HostKind::Empty, {}};
  if (c == '/' || c == '\\') {
    state_ = State::FileSlash;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query.emplace();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment.emplace();
      state_ = State::Fragment;
    } else if (c != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(rest_from_here())) {
        shorten_path();
      } else {
        url_.path.clear();
      }
      state_ = State::Path;
      back();
    }
    return;
  }
  state_ = State::Path;
  back();
}

void Parser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::FileHost;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(rest_from_here()) && !base_->path.empty() &&
        is_windows_drive_letter(base_->path[0], true)) {
      url_.path.push_back(base_->path[0]);
    }
  }
  state_ = State::Path;
  back();
}

Status Parser::file_host_state(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_.push_back(static_cast<char>(c));
    return {};
  }
  back();
  if (is_windows_drive_letter(buffer_, false)) {
    state_ = State::Path;  // the buffer becomes the first path segment
  } else if (buffer_.empty()) {
    url_.host = Host{HostKind::Empty, {}};
    state_ = State::PathStart;
  } else {
    auto host = parse_host(buffer_, !special_);
    if (!host) return fail(host.error());
    if (host->kind == HostKind::Domain && host->text == "localhost")
      host = Host{HostKind::Empty, {}};
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::PathStart;
  }
  return {};
}

void Parser::path_start_state(int c) {
  if (special_) {
    state_ = State::Path;
    if (c != '/' && c != '\\') back();
  } else if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    state_ = State::Path;
    if (c != '/') back();
  }
}

void Parser::path_state(int c) {
  if (c != kEof && !is_slash(c) && c != '?' && c != '#') {
    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
    return;
  }
  const bool slash = is_slash(c);
  // Double-dot removes the last segment. At the end of the path an empty segment is added so a
  // trailing slash stays: "/a/b/.." gives "/a/". Dots may also be written as "%2e" in either case.
  if (is_double_dot(buffer_)) {
    shorten_path();
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_, false)) {
      buffer_[1] = ':';
    }
    url_.path.push_back(std::move(buffer_));
  }
  buffer_.clear();
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }
}

void Parser::opaque_path_state(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = State::Query;
  } else if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    // path[0] was created as one empty segment by scheme_state or copied from an opaque base.
    append_encoded(url_.path[0], static_cast<unsigned char>(c), EncodeSet::C0Control);
  }
}

void Parser::query_state(int c) {
  if (c == '#') {
    url_.fragment.emplace();
    state_ = State::Fragment;
  } else if (c != kEof) {
    append_encoded(*url_.query, static_cast<unsigned char>(c),
                   special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
}

void Parser::shorten_path() {
  if (url_.scheme == "file" && url_.path.size() == 1 &&
      is_windows_drive_letter(url_.path[0], true)) {
    return;
  }
  if (!url_.path.empty()) url_.path.pop_back();
}

}  // namespace

Result<UrlRecord> parse_record(std::string_view input, const UrlRecord* base) {
  // A null base makes any input without a scheme fail, except the cases that scheme_state itself
  // restarts from.
  return Parser(clean_input(input), base).run();
}

}  // namespace velto::net::url_detail
