// Excerpt: long values cut short for messages.
#include "common/Excerpt.h"

namespace qv {

namespace {

// Matches bytes 10xxxxxx (0x80 to 0xBF), which in UTF-8 only continue a character.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8Characters(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if (!Continues(c)) ++n;
  return n;
}

std::string_view ExcerptHead(std::string_view utf8, std::size_t keep) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (Continues(utf8[i])) continue;
    // Stops at the first byte of the character after the last kept one: "aéb" with keep 2 is cut
    // at byte 3.
    if (characters == keep) return utf8.substr(0, i);
    ++characters;
  }
  return utf8;
}

std::string ExcerptTail(std::string_view utf8, std::string_view head) {
  // Compares only sizes, so `head` must be a prefix of this same text.
  if (head.size() == utf8.size()) return "";
  // Counts the whole text, head included.
  return "... (" + std::to_string(Utf8Characters(utf8)) + " characters)";
}

std::string Excerpt(std::string_view utf8, std::size_t keep) {
  const std::string_view head = ExcerptHead(utf8, keep);
  return std::string(head) + ExcerptTail(utf8, head);
}

}  // namespace qv
