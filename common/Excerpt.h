// Excerpt: a value quoted in a one-line refusal, cut short when it is long,
// so that a huge value (a 100 MB cell or setting) gives a short line that
// still says how long the value was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The most characters of a value a message quotes: more than any field of
// the package holds (60), so a value refused as too long is still shown whole
// unless it is far too long.
inline constexpr std::size_t kExcerptCharacters = 80;

// The characters (UTF-8 code points) of a text.
std::size_t Utf8Characters(std::string_view utf8);

// The first `keep` characters of a UTF-8 text, never cut inside one; the
// whole text when it is no longer.
std::string_view ExcerptHead(std::string_view utf8, std::size_t keep = kExcerptCharacters);

// What follows the head of a text that was cut: "... (N characters)"; empty
// for a text shown whole.
std::string ExcerptTail(std::string_view utf8, std::string_view head);

// A text as a message shows it: head and tail.
std::string Excerpt(std::string_view utf8, std::size_t keep = kExcerptCharacters);

}  // namespace qv
