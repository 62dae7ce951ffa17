// Special schemes and the URL serialiser.
#include <string>

#include "net/url_record.h"

namespace velto::net::url_detail {

// file counts as special here, yet default_port gives it no port.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string serialize_path(const UrlRecord& url) {
  // An opaque path is its single stored element, or empty when the path holds none.
  if (url.opaque_path) return url.path.empty() ? std::string() : url.path[0];
  std::string out;
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string serialize_url(const UrlRecord& url) {
  std::string out = url.scheme;
  out += ':';
  // Only a None host omits the authority; an Empty host still writes "//" before its empty text.
  if (url.host.kind != HostKind::None) {
    out += "//";
    // A password without a username still writes the '@', as ":p@".
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out += ':';
        out += url.password;
      }
      out += '@';
    }
    out += url.host.text;
    if (url.port) {
      out += ':';
      out += std::to_string(*url.port);
    }
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0].empty()) {
    out += "/.";  // keeps "//" at the path's start from reading as an authority
  }
  out += serialize_path(url);
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  if (url.fragment) {
    out += '#';
    out += *url.fragment;
  }
  return out;
}

}  // namespace velto::net::url_detail
