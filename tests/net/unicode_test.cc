// Normalisation and the character properties that the IDNA rules read.
#include "net/unicode.h"

#include <gtest/gtest.h>

namespace velto::net::unicode {
namespace {

TEST(Nfc, ComposesReordersAndKeepsExclusions) {
  const struct {
    std::u32string input, nfc;
  } cases[] = {
      {U"e\u0301", U"\u00E9"},
      {U"\u00E9", U"\u00E9"},
      {U"\u212B", U"\u00C5"},               // singleton decomposition
      {U"a\u0301\u0328", U"\u0105\u0301"},  // ogonek (202) sorts before acute (230)
      {U"a\u0328\u0301", U"\u0105\u0301"},
      {U"a\u0301\u0301", U"\u00E1\u0301"},  // no composite of á and a second acute
      {U"\u1100\u1161\u11A8", U"\uAC01"},   // Hangul L V T
      {U"\uAC00\u11A8", U"\uAC01"},         // LV + T
      {U"\u0915\u093C", U"\u0915\u093C"},   // U+0958 is excluded from composition
      {U"\u0958", U"\u0915\u093C"},
      {U"\u0301a", U"\u0301a"},                            // nothing before the mark to join
      {U"\u1E0B\u0323", U"\u1E0D\u0307"},                  // dot below joins first, dot above stays
      {U"\U0001D15E", U"\U0001D157\U0001D165"},            // excluded musical symbol
      {U"\U000105D2\u0307", U"\U000105C9"},                // Todhri, new in Unicode 16.0
      {U"\U00016D63\U00016D67\U00016D67", U"\U00016D6A"},  // Kirat Rai, composed twice
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_nfc(c.input), c.nfc) << "input of " << c.input.size() << " code points, first U+"
                                      << std::hex << static_cast<unsigned>(c.input[0]);
  }
}

TEST(Properties, ReadTheTablesAtRangeEdges) {
  EXPECT_EQ(bidi_class(U'a'), BidiClass::L);
  EXPECT_EQ(bidi_class(U'\u05D0'), BidiClass::R);
  EXPECT_EQ(bidi_class(U'\u0627'), BidiClass::AL);
  EXPECT_EQ(bidi_class(U'\u0661'), BidiClass::AN);
  EXPECT_EQ(bidi_class(U'1'), BidiClass::EN);
  EXPECT_EQ(bidi_class(U'\u0301'), BidiClass::NSM);
  EXPECT_EQ(joining_type(U'\u0643'), JoiningType::D);
  EXPECT_EQ(joining_type(U'\u0627'), JoiningType::R);
  EXPECT_EQ(joining_type(U'a'), JoiningType::U);
  EXPECT_EQ(combining_class(U'\u094D'), 9);
  EXPECT_EQ(combining_class(U'\U000113CE'), 9);  // Tulu-Tigalari virama, new in Unicode 16.0
  EXPECT_EQ(combining_class(U'a'), 0);
  EXPECT_TRUE(is_mark(U'\u0301'));
  EXPECT_FALSE(is_mark(U'a'));

  std::u32string_view mapping;
  EXPECT_EQ(idna_status(U'A', &mapping), IdnaStatus::Mapped);
  EXPECT_EQ(mapping, U"a");
  EXPECT_EQ(idna_status(U'\u00DF'), IdnaStatus::Valid);  // deviation, kept
  EXPECT_EQ(idna_status(U'<'), IdnaStatus::Valid);       // STD3 rules off
  EXPECT_EQ(idna_status(U'\u00AD'), IdnaStatus::Ignored);
  EXPECT_EQ(idna_status(U'\u0080'), IdnaStatus::Disallowed);
  EXPECT_EQ(idna_status(U'\U0010FFFF'), IdnaStatus::Disallowed);
  EXPECT_EQ(idna_status(U'\u2480', &mapping), IdnaStatus::Mapped);
  EXPECT_EQ(mapping, U"(13)");
  EXPECT_EQ(idna_status(U'\u1E9E', &mapping), IdnaStatus::Mapped);  // capital sharp s
  EXPECT_EQ(mapping, U"\u00DF");
  EXPECT_EQ(idna_status(U'\u1C89', &mapping), IdnaStatus::Mapped);  // new in Unicode 16.0
  EXPECT_EQ(mapping, U"\u1C8A");
}

}  // namespace
}  // namespace velto::net::unicode
