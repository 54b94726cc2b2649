#include "platform/hosts/sdl/host_os.h"

#if defined(_WIN32)
// windows.h first: the others need its types.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
// clang-format on
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace zarpel::host::os {

#if defined(_WIN32)

namespace {
// FILETIME counts 100 ns steps.
std::uint64_t ticks(const FILETIME& t) {
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}
}  // namespace

std::uint64_t thread_cpu_ns() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    return (ticks(kernel) + ticks(user)) * 100;
}

process_usage usage() {
    process_usage u;
    FILETIME created, ended, kernel, user;
    if (GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        u.cpu_s = double(ticks(kernel) + ticks(user)) / 1e7;
    PROCESS_MEMORY_COUNTERS memory{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory))
        u.peak_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    return u;
}

std::int32_t utc_offset_s(std::time_t t) {
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return 0;
    // The local broken-down time read back as if it were UTC is ahead of t by the offset.
    return static_cast<std::int32_t>(_mkgmtime(&local) - t);
}

quiet_stderr::quiet_stderr() : saved_(_dup(2)) {
    if (const int null_fd = _open("NUL", _O_WRONLY); null_fd >= 0) {
        _dup2(null_fd, 2);
        _close(null_fd);
    }
}

quiet_stderr::~quiet_stderr() {
    if (saved_ >= 0) {
        _dup2(saved_, 2);
        _close(saved_);
    }
}

#else

std::uint64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

process_usage usage() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    process_usage u;
    u.cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    u.peak_rss_kib = use.ru_maxrss;
    return u;
}

std::int32_t utc_offset_s(std::time_t t) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

quiet_stderr::quiet_stderr() : saved_(::dup(2)) {
    if (const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0) {
        ::dup2(null_fd, 2);
        ::close(null_fd);
    }
}

quiet_stderr::~quiet_stderr() {
    if (saved_ >= 0) {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
}

#endif

}  // namespace zarpel::host::os
