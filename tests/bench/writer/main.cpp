// bench_writer: the baselines of the generator benchmark. It writes files whose
// contents it already holds, and does nothing else: the least a process that
// leaves the same nine files behind must do. The contents come as one image
// file, mapped into memory so that no read is added to the writing:
//   bench_writer [--by-record] IMAGE DIRECTORY
// IMAGE starts with one line "NAME SIZE RECORDSIZE" per file and an empty line,
// then the contents of the files back to back, three files to a database in
// the order main, index, comment. Each file is written in one request; with
// --by-record the three files of a database are written one record at a time,
// index, main, comment for each property (a reference for record-at-a-time writing).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool byRecord = argc == 4 && std::strcmp(argv[1], "--by-record") == 0;
  if (argc != (byRecord ? 4 : 3)) {
    std::fprintf(stderr, "usage: bench_writer [--by-record] IMAGE DIRECTORY\n");
    return 2;
  }
  const char* imagePath = argv[byRecord ? 2 : 1];
  const std::string dir = argv[byRecord ? 3 : 2];
  const int fd = ::open(imagePath, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return 3;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (map == MAP_FAILED) return 3;
  const char* image = static_cast<const char*>(map);
  const char* end = image + size;

  struct Entry {
    std::string name;
    std::size_t size;
    std::size_t recordSize;
    const char* bytes;
    int fd;
  };
  std::vector<Entry> entries;
  const char* p = image;
  while (p < end && *p != '\n') {
    const char* line = p;
    while (p < end && *p != '\n') ++p;
    const std::string text(line, p);
    ++p;
    const auto first = text.find(' '), second = text.rfind(' ');
    if (first == std::string::npos || first == second) return 4;
    entries.push_back({text.substr(0, first), std::strtoull(text.c_str() + first + 1, nullptr, 10),
                       std::strtoull(text.c_str() + second + 1, nullptr, 10), nullptr, -1});
  }
  ++p;  // the empty line
  for (Entry& e : entries) {
    if (p + e.size > end || e.recordSize == 0) return 4;
    e.bytes = p;
    p += e.size;
  }
  auto put = [](int out, const char* bytes, std::size_t size, off_t at) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(out, bytes + done, size - done, at + static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (std::size_t db = 0; db < entries.size(); db += 3) {
    const std::size_t files = std::min<std::size_t>(3, entries.size() - db);
    for (std::size_t f = 0; f < files; ++f) {
      Entry& e = entries[db + f];
      e.fd = ::open((dir + "/" + e.name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (e.fd < 0) return 5;
    }
    if (byRecord && files == 3) {
      Entry* order[3] = {&entries[db + 1], &entries[db], &entries[db + 2]};  // index, main, comment
      const std::size_t count = order[0]->size / order[0]->recordSize;
      for (std::size_t k = 0; k < count; ++k)
        for (Entry* e : order)
          if (!put(e->fd, e->bytes + k * e->recordSize, e->recordSize, static_cast<off_t>(k * e->recordSize)))
            return 6;
    } else {
      for (std::size_t f = 0; f < files; ++f)
        if (!put(entries[db + f].fd, entries[db + f].bytes, entries[db + f].size, 0)) return 6;
    }
    for (std::size_t f = 0; f < files; ++f)
      if (::close(entries[db + f].fd) != 0) return 6;
  }
  return 0;
}
