// InputEncoding: an import file in another character set turned into UTF-8 through iconv.
#include "qvdata/InputEncoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/Cp437.h"

namespace qv {

namespace {

constexpr std::size_t kChunk = 1 << 16;
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

iconv_t OpenConversion(const std::string& encoding) {
  iconv_t cd = ::iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // glibc knows "latin1" but not "latin-1", which is how people write it.
    std::string plain = encoding;
    std::erase(plain, '-');
    if (plain != encoding) cd = ::iconv_open("UTF-8", plain.c_str());
  }
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw std::invalid_argument("--encoding " + encoding + ": a character set iconv does not know (iconv -l lists them)");
  return cd;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  // Plain ASCII, nearly every cell, is found eight bytes at a time.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size()) return true;
  cp437::Utf8Decoder decoder;
  std::u32string decoded;
  for (const char c : text) decoder.Feed(static_cast<std::uint8_t>(c), decoded);
  decoder.Finish(decoded);
  return std::none_of(decoded.begin(), decoded.end(), cp437::Utf8Decoder::IsRaw);
}

Finding NotUtf8(std::string where, std::string column, std::string_view text) {
  std::string shown = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  shown += "\" (not UTF-8)";
  return Finding{false, std::move(where), std::move(column), shown,
                 "UTF-8 text: a file in another character set is read with --encoding windows-1252 (or latin-1, "
                 "cp437)"};
}

void CheckEncoding(const std::string& encoding) { ::iconv_close(OpenConversion(encoding)); }

// The conversion behind the stream: raw bytes in, UTF-8 out, a sequence cut
// by the end of a chunk kept for the next.
struct Utf8Input::Converter {
  Converter(std::FILE* input, iconv_t conversion) : in(input), cd(conversion) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::FILE* in;
  iconv_t cd;
  std::vector<char> raw = std::vector<char>(kChunk);
  std::size_t rawStart = 0, rawEnd = 0;
  bool end = false;
  std::vector<char> converted = std::vector<char>(kChunk * 4);
  std::string pending;  // converted bytes not yet given out, from `given` on
  std::size_t given = 0;

  ~Converter() { ::iconv_close(cd); }

  // Fills `pending` from the next raw bytes; false at the end of the input.
  bool Convert() {
    if (rawStart == rawEnd || (!end && rawEnd - rawStart < 16)) {
      // Keep what is left (a sequence cut by the chunk) and read more behind it.
      std::memmove(raw.data(), raw.data() + rawStart, rawEnd - rawStart);
      rawEnd -= rawStart;
      rawStart = 0;
      if (!end) {
        const std::size_t n = std::fread(raw.data() + rawEnd, 1, raw.size() - rawEnd, in);
        if (n == 0) {
          if (std::ferror(in) != 0) return false;
          end = true;
        }
        rawEnd += n;
      }
      if (rawStart == rawEnd) return false;
    }
    char* out = converted.data();
    char* from = raw.data() + rawStart;
    std::size_t fromLeft = rawEnd - rawStart;
    char* to = out;
    std::size_t toLeft = converted.size();
    const std::size_t r = ::iconv(cd, &from, &fromLeft, &to, &toLeft);
    const int error = r == static_cast<std::size_t>(-1) ? errno : 0;
    pending.append(out, static_cast<std::size_t>(to - out));
    rawStart = rawEnd - fromLeft;
    if (error == EILSEQ) {
      // A byte the character set has no character for.
      pending += kReplacement;
      ++rawStart;
    } else if (error == EINVAL && end) {
      // The input ends in the middle of a sequence.
      pending += kReplacement;
      rawStart = rawEnd;
    }
    return true;
  }

  ssize_t Read(char* buffer, std::size_t size) {
    if (given == pending.size()) {
      pending.clear();
      given = 0;
    }
    while (pending.empty()) {
      if (!Convert()) {
        if (std::ferror(in) != 0) {
          errno = EIO;
          return -1;
        }
        return 0;
      }
    }
    const std::size_t n = std::min(size, pending.size() - given);
    std::memcpy(buffer, pending.data() + given, n);
    given += n;
    return static_cast<ssize_t>(n);
  }
};

Utf8Input::Utf8Input(std::FILE* in, const std::string& encoding)
    : converter_(std::make_unique<Converter>(in, OpenConversion(encoding))) {
  cookie_io_functions_t io{};
  io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
    try {
      return static_cast<Converter*>(cookie)->Read(buffer, size);
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
    }
  };
  stream_ = ::fopencookie(converter_.get(), "r", io);
  if (stream_ == nullptr) throw std::bad_alloc();
}

Utf8Input::~Utf8Input() { std::fclose(stream_); }

}  // namespace qv
