// Long values cut short for messages: never inside a character, with the
// whole length said; a value no longer than the excerpt is shown whole.
#include "common/Excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Excerpt, CutsAtACharacterAndSaysTheLength) {
  const struct {
    std::string text;
    std::size_t keep;
    std::string shown;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc... (4 characters)"},
      {"\xc2\xa3\xc2\xa3\xc2\xa3\xc2\xa3", 2, "\xc2\xa3\xc2\xa3... (4 characters)"},  // pound signs, 2 bytes each
      {"a\xe2\x96\x91\xe2\x96\x91", 2, "a\xe2\x96\x91... (3 characters)"},
      {std::string(100000, 'm'), kExcerptCharacters, std::string(80, 'm') + "... (100000 characters)"},
  };
  for (const auto& c : cases) EXPECT_EQ(Excerpt(c.text, c.keep), c.shown) << c.text.substr(0, 10);
}

}  // namespace
}  // namespace qv
