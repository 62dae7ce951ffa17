#include "app/service_address.h"

#include <utility>

#include "config/config_values.h"

namespace velto {

Result<ServiceAddress> ServiceAddress::parse(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string text(base);
  const auto at = [&text](std::string_view path) {
    return net::Url::parse(text + std::string(path));
  };
  Result<net::Url> start_page = at(START_PATH);
  if (!start_page) return fail(std::move(start_page.error()));
  // The paths follow the authority, so where the start page parses the others do too.
  Result<net::Url> orgs = at("/api/orgs");
  Result<net::Url> unread_inbox = at("/api/inbox?unread=1");
  if (!orgs) return fail(std::move(orgs.error()));
  if (!unread_inbox) return fail(std::move(unread_inbox.error()));
  return ServiceAddress(std::move(text), std::move(*start_page), std::move(*orgs),
                        std::move(*unread_inbox));
}

}  // namespace velto
