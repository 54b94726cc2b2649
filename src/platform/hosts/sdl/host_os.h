// The few services of the operating system that the desktop host needs beyond SDL: CPU
// time, memory, the local zone, and standard streams and signals at start-up. POSIX and
// Windows each have a branch, so that nothing else in the host is tied to one of them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace zarpel::host::os {

// CPU time the calling thread has used, in nanoseconds.
std::uint64_t thread_cpu_ns();

// Moves the calling thread to the real-time scheduler at its lowest priority, where the
// system allows it (root, CAP_SYS_NICE, or an rtprio limit such as audio users are often
// given): the audio thread then wakes on time beside busy programs, which a nice value
// does not ensure. Its children do not inherit it. Nothing changes where it is not allowed,
// nor on Windows, where SDL makes its audio thread time-critical itself. True when done.
// One system call: no lock, no allocation.
bool make_this_thread_realtime();

struct process_usage {
    double cpu_s = 0;       // user and system time of the whole process
    long peak_rss_kib = 0;  // peak resident memory
};
process_usage usage();

// The local zone's offset from UTC at t, in seconds east.
std::int32_t utc_offset_s(std::time_t t);

// At start-up, before anything opens a file: each of standard input, output and error that
// is closed gets the null device. Otherwise the first file the process opens (the display's
// connection) takes its number, and the program's console text goes into it.
void claim_standard_streams();

// The arguments as UTF-8, the program's name first. Windows hands main() its command line in
// the code page of the day; its own wide command line is read instead.
std::vector<std::string> arguments(int argc, char** argv);

// On Windows: the console shows the program's UTF-8 text as such (its code page is put back
// at the end), and a console that was opened for this program alone (a double-click in
// Explorer) stays open at the end until a key is pressed, so that its text can be read.
void prepare_console();

// A closed pipe on standard output makes writes to it fail instead of ending the process.
void ignore_broken_pipes();

// SIGHUP (the terminal closed) and SIGQUIT end the program the way SIGTERM does: called
// once SDL has taken SIGTERM and SIGINT over. Signals that the parent left ignored (nohup)
// stay ignored. On Windows the console's Ctrl-Break, its closing, logging off and shutting
// down do the same, and each waits for the program to end (the system allows some seconds
// before it ends the process itself).
void end_on_hangup_as_on_terminate();

// Makes an empty file at path unless one is there already: 0, or the errno value of the
// failure (EEXIST when the name is taken).
int create_new_file(const std::string& path);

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
