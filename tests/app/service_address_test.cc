#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/service_address.h"

namespace velto {
namespace {

// Every address is the trimmed base joined with its path as text, so a path in the base stays.
TEST(ServiceAddress, EachAddressFollowsTheTrimmedBase) {
  struct Case {
    std::string base;
    std::string trimmed, start_page, orgs, unread_inbox;
  };
  const std::vector<Case> cases{
      {"https://note.velto.work", "https://note.velto.work", "https://note.velto.work/assistant",
       "https://note.velto.work/api/orgs", "https://note.velto.work/api/inbox?unread=1"},
      {"https://x.velto.work/team/a//", "https://x.velto.work/team/a",
       "https://x.velto.work/team/a/assistant", "https://x.velto.work/team/a/api/orgs",
       "https://x.velto.work/team/a/api/inbox?unread=1"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "http://127.0.0.1:8080/assistant",
       "http://127.0.0.1:8080/api/orgs", "http://127.0.0.1:8080/api/inbox?unread=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    Result<ServiceAddress> address = ServiceAddress::parse(c.base);
    ASSERT_TRUE(address) << address.error();
    EXPECT_EQ(address->base(), c.trimmed);
    EXPECT_EQ(address->start_page().href(), c.start_page);
    EXPECT_EQ(address->orgs().href(), c.orgs);
    EXPECT_EQ(address->unread_inbox().href(), c.unread_inbox);
  }
}

// A base the parser refuses gives no address at all, with the parser's text for the start page.
TEST(ServiceAddress, AnUnparsableBaseGivesThePagesParserError) {
  for (const std::string base : {"", "///", "http://[::1", "note.velto.work"}) {
    SCOPED_TRACE(base);
    Result<ServiceAddress> address = ServiceAddress::parse(base);
    ASSERT_FALSE(address);
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    const Result<net::Url> page = net::Url::parse(trimmed + "/assistant");
    ASSERT_FALSE(page);
    EXPECT_EQ(address.error(), page.error());
  }
}

}  // namespace
}  // namespace velto
