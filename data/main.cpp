// Temporary scaffolding.
#include <cstdio>
#include <string>
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  for (const char* n : {"/QVCONFIG.DAT", "/District.DTA"}) {
    std::FILE* f = std::fopen((std::string(argv[1]) + n).c_str(), "wb");
    if (!f) return 1;
    std::fclose(f);
  }
  return 0;
}
