// measure DIR PROGRAM [ARGS...]: runs PROGRAM in DIR and prints its wall
// time in nanoseconds, its peak resident memory in KiB, its exit status and
// its user and system time in nanoseconds, as
// "<ns> <KiB> <exit status> <user ns> <system ns>". Standard output of
// PROGRAM goes to /dev/null.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace geoidcalc::detail {


}  // namespace geoidcalc::detail

using namespace geoidcalc::detail;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure DIR PROGRAM [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(argv[1]) != 0) {
            std::perror(argv[1]);
            _exit(127);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    const auto nanoseconds = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_usec * 1000LL; };
    std::printf("%lld %ld %d %lld %lld\n", static_cast<long long>(ns.count()), usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, nanoseconds(usage.ru_utime), nanoseconds(usage.ru_stime));
    return 0;
}
