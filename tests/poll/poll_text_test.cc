/*
 * Tests the text helpers behind inbox notifications: white-space normalisation with a fallback,
 * cutting by characters with an ellipsis, id prefixes, compaction of the seen-id list, and the
 * title and body a notification ends up with. Lengths are counted in code points, not bytes, so a
 * CJK character or an emoji counts as one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poll/inbox_notification.h"
#include "poll/poll_text.h"
#include "poll/seen_ids.h"

namespace velto {
namespace {

// Returns n copies of piece, or an empty string when n is zero or less; used to build texts
// exactly at a cut limit and just past it.
std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(NormalizeText, CollapsesUnicodeWhiteSpaceAndFallsBack) {
  struct Case {
    std::string text, fallback, want;
  };
  const std::vector<Case> cases = {
      {"  a \t\n b  ", "x", "a b"},
      {"\u3000标题\u00a0二\u2028三\u0085", "x", "标题 二 三"},
      {"", "fallback", "fallback"},
      {" \u2003\r\n\u205f", "fallback", "fallback"},
      {"   ", "", ""},
      {"a\u200bb", "x", "a\u200bb"},  // zero width space is not White_Space
  };
  // The input is streamed after a failure so that a mismatch names its case.
  for (const Case& c : cases) EXPECT_EQ(normalize_text(c.text, c.fallback), c.want) << c.text;
}

TEST(TruncateChars, CutsByCharactersAndTrimsBeforeTheMark) {
  EXPECT_EQ(truncate_chars(repeat("字", 80), 80), repeat("字", 80));
  EXPECT_EQ(truncate_chars(repeat("字", 81), 80), repeat("字", 80) + "…");
  EXPECT_EQ(truncate_chars("abc de", 4), "abc…");  // the cut ends in a blank
  EXPECT_EQ(truncate_chars("ab\u3000\u3000cd", 4), "ab…");
  EXPECT_EQ(truncate_chars("", 0), "");
  // Each emoji lies outside the Basic Multilingual Plane yet counts as one character, so the cut
  // falls between whole code points.
  EXPECT_EQ(truncate_chars("😀😀😀", 2), "😀😀…");
}

TEST(IdPrefix, KeepsTheFirstEightCharacters) {
  EXPECT_EQ(id_prefix("0123456789abcdef"), "01234567");
  EXPECT_EQ(id_prefix("短id"), "短id");
  // Ten characters are cut to eight by count: the eight kept CJK characters take 24 bytes.
  EXPECT_EQ(id_prefix("交付编号一二三四五六"), "交付编号一二三四");
  EXPECT_EQ(id_prefix(""), "");
}

TEST(CompactSeenIds, DropsEmptyAndRepeatsAndKeepsTheNewest200) {
  EXPECT_EQ(compact_seen_ids({"a", "", "b", "a", "c", "b"}),
            (std::vector<std::string>{"a", "b", "c"}));
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back("id" + std::to_string(i));
  ids.push_back("id0");  // a repeat counts once, at its first place
  const std::vector<std::string> kept = compact_seen_ids(ids);
  ASSERT_EQ(kept.size(), 200u);
  // 251 entries with one repeat leave 250 distinct ids; keeping the newest 200 drops id0 through
  // id49, so the oldest one kept is id50.
  EXPECT_EQ(kept.front(), "id50");
  EXPECT_EQ(kept.back(), "id249");
}

// Gives every item the same delivery id; preview defaults to empty so most cases exercise the
// body.
InboxItem item(std::string title, std::string body, std::string preview = "") {
  InboxItem out;
  out.delivery_id = "d";
  out.title = std::move(title);
  out.body = std::move(body);
  out.preview = std::move(preview);
  return out;
}

TEST(NotificationTexts, FallbacksPreviewAndCuts) {
  struct Case {
    InboxItem item;
    std::string title, body;
  };
  // A blank title takes a fixed fallback; an empty or blank body takes the normalised preview, and
  // a fixed text when the preview is blank too; titles are cut at 80 characters and bodies at 200.
  const std::vector<Case> cases = {
      {item(" \t ", "正文"), "青禾笺", "正文"},
      {item("t", "", "两个\n 词"), "t", "两个 词"},
      {item("t", " \u3000", "预览"), "t", "预览"},
      {item("t", "\n", " "), "t", "点开看看"},
      {item("t", " b  c ", "p"), "t", "b c"},
      {item(repeat("题", 79) + " x", "b"), repeat("题", 79) + "…", "b"},
      {item(repeat("题", 80), repeat("文", 200)), repeat("题", 80), repeat("文", 200)},
      {item("t", repeat("文", 201)), "t", repeat("文", 200) + "…"},
      {item(repeat("题", 100), "b"), repeat("题", 80) + "…", "b"},
      // A NUL from the server would end the text early where the desktop takes C strings.
      {item(std::string("a\0b", 3), std::string("c\0\0d", 4)), "a\uFFFDb", "c\uFFFD\uFFFDd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(notification_title(c.item), c.title) << c.item.title;
    EXPECT_EQ(notification_body(c.item), c.body) << c.item.body;
  }
}

}  // namespace
}  // namespace velto
