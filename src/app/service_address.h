#pragma once
// The web application's addresses, parsed once at start-up from its base address and handed
// to their users: the main window's page and the inbox requests.
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/url.h"

namespace velto {

class ServiceAddress {
 public:
  // Trailing "/" of `base` are dropped, then each address is the base joined with its path as
  // text (a path in the base is kept). The error is the parser's text for the start page.
  static Result<ServiceAddress> parse(std::string_view base);

  const std::string& base() const { return base_; }               // without trailing "/"
  const net::Url& start_page() const { return start_page_; }      // base + "/assistant"
  const net::Url& orgs() const { return orgs_; }                  // base + "/api/orgs"
  const net::Url& unread_inbox() const { return unread_inbox_; }  // base + "/api/inbox?unread=1"

 private:
  ServiceAddress(std::string base, net::Url start_page, net::Url orgs, net::Url unread_inbox)
      : base_(std::move(base)),
        start_page_(std::move(start_page)),
        orgs_(std::move(orgs)),
        unread_inbox_(std::move(unread_inbox)) {}

  std::string base_;
  net::Url start_page_;
  net::Url orgs_;
  net::Url unread_inbox_;
};

}  // namespace velto
