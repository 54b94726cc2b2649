/*
 * Wraps the operating-system calls the desktop host needs beyond SDL, with a Windows branch and a
 * POSIX branch behind the same functions. Most are single calls made at start-up or at the end.
 * The console, standard streams and signal handlers are set up before the program runs. usage and
 * the CPU clocks are read for the closing figures. quiet_stderr redirects descriptor 2 for as long
 * as it lives. Where a reading fails, the readers mostly give 0 instead of reporting an error.
 */
#include "platform/hosts/sdl/host_os.h"

#if defined(_WIN32)
// windows.h first: the others need its types.
// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#include <shellapi.h>
#include <sys/stat.h>
// clang-format on

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#endif

namespace zarpel::host::os {

#if defined(_WIN32)

namespace {
// FILETIME counts 100 ns steps.
std::uint64_t ticks(const FILETIME& t) {
    // Joins the two 32-bit halves: high 1 and low 0 give 2^32 steps, about 429.5 s.
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}
}  // namespace

std::uint64_t thread_cpu_ns() {
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    // Kernel and user time together, times 100 to turn 100 ns steps into nanoseconds.
    return (ticks(kernel) + ticks(user)) * 100;
}

bool make_this_thread_realtime() {
    return false;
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

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide command line cannot be split, the narrow arguments are used as they are.
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        // A length of -1 makes the count include the terminating zero, so the second call writes
        // it and pop_back removes it. A failed conversion (n of 0) leaves a one-zero string that
        // becomes empty.
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? std::size_t(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        arg.pop_back();  // the terminating zero
        out.push_back(std::move(arg));
    }
    // The array from CommandLineToArgvW is freed with LocalFree.
    LocalFree(wide);
    return out;
}

namespace {

// The output code page found at start-up, which restore_console puts back.
UINT g_console_code_page = 0;

void restore_console() {
    SetConsoleOutputCP(g_console_code_page);
}

void wait_for_a_key() {
    std::fflush(nullptr);
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::fputs("\nPress any key to close this window.", stdout);
    std::fflush(stdout);
    // Keys typed earlier are discarded, so only a new press closes the window. Key-ups and other
    // events are skipped, and a failed read ends the wait.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(in, &record, 1, &got) != 0 && got == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
}

}  // namespace

void prepare_console() {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return;  // not a console
    g_console_code_page = GetConsoleOutputCP();
    // restore_console is registered only when the page was actually changed.
    if (g_console_code_page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0)
        std::atexit(restore_console);
    DWORD processes[2];
    // A list of one process means nothing else shares the console, so it was opened for this
    // program alone.
    if (GetConsoleProcessList(processes, 2) == 1) std::atexit(wait_for_a_key);
}

// There is no SIGPIPE, and the console's handles cannot be closed the POSIX way.
void claim_standard_streams() {}
void ignore_broken_pipes() {}

namespace {

BOOL WINAPI end_as_on_terminate(DWORD event) {
    // Ctrl-C reaches SDL as SIGINT through the C library already.
    if (event == CTRL_C_EVENT) return FALSE;
    // Every other event is raised as SIGTERM for the program's own handler.
    std::raise(SIGTERM);
    // Returning lets the system end the process at once: the program is given the time
    // to unwind and print its last lines first. Its own exit ends this thread.
    if (event != CTRL_BREAK_EVENT) Sleep(INFINITE);
    // TRUE marks the event as handled, so no later handler is called for it.
    return TRUE;
}

}  // namespace

void end_on_hangup_as_on_terminate() {
    SetConsoleCtrlHandler(end_as_on_terminate, TRUE);
}

int create_new_file(const std::string& path) {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    // errno is read before _close can change it; _O_EXCL makes it EEXIST when the file is already
    // there.
    if (fd < 0) return errno;
    _close(fd);
    return 0;
}

// If the null device cannot be opened, standard error is left as it was. The destructor puts the
// saved copy back and closes it.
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
    // Seconds and nanoseconds joined: 2 s and 500 ns give 2000000500.
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

bool make_this_thread_realtime() {
#if defined(__linux__)
    sched_param param{};
    // The lowest round-robin priority, which still ranks above every normally scheduled thread.
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0;
#else
    return false;
#endif
}

process_usage usage() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    process_usage u;
    // User 1 s 600000 us plus system 0 s 500000 us gives 1 + 1.1 = 2.1 s.
    u.cpu_s = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    u.peak_rss_kib = use.ru_maxrss;
    return u;
}

std::vector<std::string> arguments(int argc, char** argv) {
    return {argv, argv + argc};
}

void prepare_console() {}

std::int32_t utc_offset_s(std::time_t t) {
    std::tm local{};
    // 0 when the local time cannot be worked out; tm_gmtoff is already in seconds east.
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

void claim_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a descriptor that fcntl reports as closed (EBADF) is filled. An open one, or any
        // other error, is left alone.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, as the lower ones are open by now.
        const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // If open returned another number, the null device is copied onto fd and the extra
        // descriptor is closed.
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

namespace {
void terminate_instead(int) {
    // The SIGTERM raised here reaches the handler SDL took over, so hangup and quit end the
    // program by the same path.
    std::raise(SIGTERM);
}
}  // namespace

void end_on_hangup_as_on_terminate() {
    for (const int sig : {SIGHUP, SIGQUIT}) {
        struct sigaction old {};
        // A handler other than the default is kept, whether that is SIG_IGN left by nohup or one
        // already installed.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = terminate_instead;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

int create_new_file(const std::string& path) {
    // O_EXCL makes the open fail with EEXIST when the name exists, so an existing file is never
    // truncated. O_CLOEXEC keeps the descriptor from child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

quiet_stderr::quiet_stderr() : saved_(::dup(2)) {
    if (const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0) {
        ::dup2(null_fd, 2);
        ::close(null_fd);
    }
}

// The redirection is undone only when dup managed to save descriptor 2.
quiet_stderr::~quiet_stderr() {
    if (saved_ >= 0) {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
}

#endif

}  // namespace zarpel::host::os
