// bench_peak: runs a program and prints its peak resident size in kilobytes, so that the benchmarks never count their own pages.
//
//   bench_peak PROGRAM [ARGUMENTS...]
//
// The program runs in the current directory with stdin, stdout and stderr on
// /dev/null. A child forked from a large process starts with that process's
// resident pages on its count; this one is forked from bench_peak, which is
// small, so the figure is the program's own. Exit status: the program's, or
// 125 when it could not be run or ended by a signal.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_peak PROGRAM [ARGUMENTS...]\n");
    return 125;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(125);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[1], argv + 1);
    ::_exit(125);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
