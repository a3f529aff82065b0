/*
 * Checks the one sentence that FirstFieldDifference gives for two field lists, or the empty string
 * when they agree. The lists are walked in order, so a message names the earliest field that
 * differs, counted from 1.
 */
#include "dbf/field_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvelin::dbf {
namespace {

TEST(FieldMatch, TheFirstDifferenceIsNamed) {
  // Offsets start at 1 and add up: NAME fills 1 to 20, so AMOUNT starts at 21. With NAME at 25
  // wide AMOUNT moves to 26, yet the width of field 1 is what gets named.
  const std::vector<FieldInfo> first{{"NAME", 'C', 1, 20}, {"AMOUNT", 'N', 21, 12, 2}};
  struct Case {
    std::vector<FieldInfo> other;
    std::string difference;
  };
  const std::vector<Case> cases{
      {{{"name", 'C', 1, 20}, {"Amount", 'N', 21, 12, 2}}, ""},
      {{{"NAME", 'C', 1, 25}, {"AMOUNT", 'N', 26, 12, 2}},
       "field 1 is NAME C(25) here, NAME C(20) in the first table"},
      {{{"NAME", 'C', 1, 20}, {"AMOUNT", 'F', 21, 12, 2}},
       "field 2 is AMOUNT F(12,2) here, AMOUNT N(12,2) in the first table"},
      {{{"NAME", 'C', 1, 20}, {"AMOUNT", 'N', 21, 12, 0}},
       "field 2 is AMOUNT N(12) here, AMOUNT N(12,2) in the first table"},
      {{{"NAME", 'C', 1, 20}, {"TOTAL", 'N', 21, 12, 2}},
       "field 2 is TOTAL N(12,2) here, AMOUNT N(12,2) in the first table"},
      {{{"NAME", 'C', 1, 20}}, "field 2 of the first table, AMOUNT N(12,2), is missing here"},
      {{{"NAME", 'C', 1, 20}, {"AMOUNT", 'N', 21, 12, 2}, {"X", 'L', 33, 1}},
       "field 3, X L(1), is not in the first table"},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstFieldDifference(first, c.other), c.difference);
}

}  // namespace
}  // namespace korvelin::dbf
