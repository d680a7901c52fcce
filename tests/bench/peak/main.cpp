// bench_peak: runs a program and writes its peak resident size, what time -f %M gives.
//   bench_peak REPORT PROGRAM [ARGUMENT...]
// PROGRAM (a path) inherits the standard streams and the directory; REPORT gets
// its peak resident size in kilobytes and a line end, and the exit status is
// PROGRAM's (128 + n after signal n). The benchmarks start a measured program
// through this small process: the peak the kernel reports for a child counts
// the pages of the process it was forked from, so a child forked from a
// benchmark would report the benchmark's own size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_peak REPORT PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("bench_peak: fork");
    return 126;
  }
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    std::perror("bench_peak: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_peak: wait");
      return 126;
    }
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
    std::perror("bench_peak: report");
    return 126;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
