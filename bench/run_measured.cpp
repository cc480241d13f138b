// Runs a command and prints, on standard error, the CPU it used (user and system seconds) and
// its peak resident memory in KiB: "run_measured: USER SYS MAXRSS_KIB". link_bench.py starts
// quordl through it because a child started straight from the (larger) Python process would
// inherit that process's peak resident size.
//
//   run_measured PROGRAM [ARGUMENT]...

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_measured PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return 2;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    std::fprintf(stderr, "run_measured: %.6f %.6f %ld\n", seconds(usage.ru_utime), seconds(usage.ru_stime),
                 usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
