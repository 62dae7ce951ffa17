/*
 * Keeps a parsed URL record in shared, immutable Parts, so copies of a Url share one record. parse
 * serialises the href once. Each accessor reads the record, or gives an empty string, None or
 * nullopt for a default Url that holds no Parts.
 */
#include "net/url.h"

#include "net/url_record.h"

namespace velto::net {

struct Url::Parts {
  url_detail::UrlRecord record;
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  // A base Url without Parts counts as no base.
  const url_detail::UrlRecord* base_record =
      base != nullptr && base->parts_ ? &base->parts_->record : nullptr;
  auto record = url_detail::parse_record(input, base_record);
  if (!record) return fail(record.error());
  Url url;
  url.href_ = url_detail::serialize_url(*record);
  url.parts_ = std::make_shared<const Parts>(Parts{std::move(*record)});
  return url;
}

std::string Url::scheme() const { return parts_ ? parts_->record.scheme : std::string(); }
std::string Url::username() const { return parts_ ? parts_->record.username : std::string(); }
std::string Url::password() const { return parts_ ? parts_->record.password : std::string(); }
std::string Url::host() const { return parts_ ? parts_->record.host.text : std::string(); }

HostKind Url::host_kind() const { return parts_ ? parts_->record.host.kind : HostKind::None; }

std::optional<std::uint16_t> Url::port() const {
  return parts_ ? parts_->record.port : std::nullopt;
}

// The path is serialised from the record on each call rather than stored.
std::string Url::path() const {
  return parts_ ? url_detail::serialize_path(parts_->record) : std::string();
}

std::optional<std::string> Url::query() const {
  return parts_ ? parts_->record.query : std::nullopt;
}

std::optional<std::string> Url::fragment() const {
  return parts_ ? parts_->record.fragment : std::nullopt;
}

bool Url::is_special() const {
  return parts_ && url_detail::is_special_scheme(parts_->record.scheme);
}

}  // namespace velto::net
