/*
 * Declares the records that the JSON decoder fills from the organisation list and the unread-inbox
 * answers. Each type gives a json_name and a json_fields tuple that pairs JSON keys with member
 * pointers, marked required or optional. Only an organisation's id and an item's delivery_id are
 * required.
 */
#pragma once
// The service's answers to "/api/orgs" and "/api/inbox?unread=1", decoded strictly.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_record.h"

namespace velto {

struct OrgEntry {
  std::string id;
  static constexpr std::string_view json_name = "OrgEntry";
  static constexpr auto json_fields() { return std::tuple{json::required("id", &OrgEntry::id)}; }
};

struct OrgsResponse {
  std::vector<OrgEntry> orgs;
  static constexpr std::string_view json_name = "OrgsResponse";
  static constexpr auto json_fields() {
    return std::tuple{json::optional("orgs", &OrgsResponse::orgs)};
  }
};

struct InboxItem {
  std::string delivery_id;
  std::string title;
  std::string body;
  std::string preview;
  // Starts true; take_unseen_items queues only items that have it set.
  bool unread = true;
  static constexpr std::string_view json_name = "InboxItem";
  static constexpr auto json_fields() {
    return std::tuple{json::required("delivery_id", &InboxItem::delivery_id),
                      json::optional("title", &InboxItem::title),
                      json::optional("body", &InboxItem::body),
                      json::optional("preview", &InboxItem::preview),
                      json::optional("unread", &InboxItem::unread)};
  }
};

struct InboxResponse {
  std::vector<InboxItem> items;
  static constexpr std::string_view json_name = "InboxResponse";
  static constexpr auto json_fields() {
    return std::tuple{json::optional("items", &InboxResponse::items)};
  }
};

}  // namespace velto
