// The few services of the operating system that the desktop host needs beyond SDL: CPU
// time, memory, the local zone, and standard streams and signals at start-up. POSIX and
// Windows each have a branch, so that nothing else in the host is tied to one of them.
#pragma once

#include <cstdint>
#include <ctime>

namespace zarpel::host::os {

// CPU time the calling thread has used, in nanoseconds.
std::uint64_t thread_cpu_ns();

struct process_usage {
    double cpu_s = 0;       // user and system time of the whole process
    long peak_rss_kib = 0;  // peak resident memory
};
process_usage usage();

// The local zone's offset from UTC at t, in seconds east.
std::int32_t utc_offset_s(std::time_t t);

// While alive, the process's standard error goes to the null device: the audio libraries
// print their failures on a machine without sound, which the player need not see.
class quiet_stderr {
  public:
    quiet_stderr();
    ~quiet_stderr();
    quiet_stderr(const quiet_stderr&) = delete;
    quiet_stderr& operator=(const quiet_stderr&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace zarpel::host::os
