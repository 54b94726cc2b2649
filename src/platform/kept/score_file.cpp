/*
 * Keeps the high-score text in one file beside a separate lock file, built either on Windows calls
 * or on POSIX calls. lock makes the folder and takes the lock, retrying while another copy holds
 * it. read reports the text, a missing file or a failure. write puts the text in a temporary file
 * in the same folder, flushes it and renames it over the table, so a reader sees the old table or
 * the new one whole. set_aside moves a bad table to the first free numbered name, and the
 * destructor releases a lock still held.
 */
#include "platform/kept/score_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarpel::kept {

namespace {

// Another copy holds the lock only while it merges and writes a few bytes.
constexpr auto LOCK_PATIENCE = std::chrono::seconds(2);
constexpr auto LOCK_RETRY = std::chrono::milliseconds(10);
// A table is a few dozen bytes; anything much larger is not one.
constexpr std::size_t LARGEST = std::size_t{64} * 1024;

std::string in(const std::string& folder, const char* name) {
    return folder + "/" + name;
}

}  // namespace

score_file::score_file(std::string folder)
    : folder_(std::move(folder)), path_(in(folder_, "scores")) {}

score_file::~score_file() {
    unlock();
}

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& utf8) {
    // The first call counts the wide characters including the terminator, because the length -1
    // asks for it; the terminator is dropped below. A failed conversion gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? std::size_t(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    if (!w.empty()) w.pop_back();
    return w;
}

std::string last_error() {
    // Stays "error" if the system has no text for the code; the message's trailing line break and
    // full stop are trimmed below.
    char text[256] = "error";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   GetLastError(), 0, text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    return s;
}

bool make_folders(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        // Each prefix ending before a separator is made, then the whole folder: "C:/a/b" tries
        // "C:", "C:/a" and "C:/a/b". Starting at 1 skips the empty prefix of a leading separator.
        if (i < folder.size() && folder[i] != '/' && folder[i] != '\\') continue;
        const std::wstring part = wide(folder.substr(0, i));
        // Only the folder itself fails the call; a prefix that cannot be made, such as the drive,
        // is passed over.
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            if (i == folder.size()) return false;
    }
    return true;
}

}  // namespace

bool score_file::lock(std::string& error) {
    if (!make_folders(folder_)) {
        error = last_error();
        return false;
    }
    const std::wstring name = wide(in(folder_, "scores.lock"));
    const auto give_up = std::chrono::steady_clock::now() + LOCK_PATIENCE;
    for (;;) {
        // Opened without sharing: the open itself is the lock.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // The open handle is the lock until unlock closes it; OPEN_ALWAYS creates the lock file
        // the first time.
        if (h != INVALID_HANDLE_VALUE) {
            lock_handle_ = h;
            return true;
        }
        // Only a sharing violation, meaning another holder, is waited out, for up to LOCK_PATIENCE
        // at LOCK_RETRY steps; any other error fails at once.
        if (GetLastError() != ERROR_SHARING_VIOLATION ||
            std::chrono::steady_clock::now() > give_up) {
            error = last_error();
            return false;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

void score_file::unlock() {
    if (lock_handle_ != nullptr) CloseHandle(static_cast<HANDLE>(lock_handle_));
    lock_handle_ = nullptr;
}

score_storage::result score_file::read(std::string& text, std::string& error) {
    text.clear();
    std::FILE* f = _wfopen(wide(path_).c_str(), L"rb");
    if (f == nullptr) {
        if (errno == ENOENT) return result::missing;
        error = std::strerror(errno);
        return result::failed;
    }
    char buffer[4096];
    std::size_t n = 0;
    // Once the text passes LARGEST nothing more is kept, so at most LARGEST plus one buffer is
    // held.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= LARGEST)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = "read error";
        return result::failed;
    }
    return result::read;
}

bool score_file::write(const std::string& text, std::string& error) {
    // A fixed name, created without sharing and truncated, so anything left there by an earlier
    // failed write is replaced.
    const std::string temporary = in(folder_, "scores.new");
    HANDLE h = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    DWORD written = 0;
    // A short write counts as a failure, and the flush puts the bytes on disk before the move
    // makes them the table.
    const bool ok = WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(h);
    if (!ok) error = last_error();
    CloseHandle(h);
    if (ok && MoveFileExW(wide(temporary).c_str(), wide(path_).c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // error keeps the first step that failed, and the temporary file is removed on every failure.
    if (ok) error = last_error();
    DeleteFileW(wide(temporary).c_str());
    return false;
}

bool score_file::set_aside(std::string& moved_to, std::string& error) {
    // Names .damaged.1 to .damaged.999 are tried in order; a name already taken moves on to the
    // next.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = path_ + ".damaged." + std::to_string(n);
        // Without MOVEFILE_REPLACE_EXISTING the move never overwrites.
        if (MoveFileExW(wide(path_).c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            moved_to = name;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) {
            error = last_error();
            return false;
        }
    }
    error = "no free name";
    return false;
}

#else

namespace {

bool make_folders(const std::string& folder, std::string& error) {
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        // For "/home/u/x" this makes "/home", "/home/u" and "/home/u/x". EEXIST passes even for a
        // file of that name; the stat below rejects one standing in place of the folder itself.
        if (i < folder.size() && folder[i] != '/') continue;
        const std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0755) == 0 || errno == EEXIST) continue;
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "not a folder";
        return false;
    }
    return true;
}

// A rename is only lasting once the folder that holds the name is on the disk too.
void sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

bool score_file::lock(std::string& error) {
    // Calling lock again while it is held keeps the one lock.
    if (lock_fd_ >= 0) return true;
    if (!make_folders(folder_, error)) return false;
    const std::string name = in(folder_, "scores.lock");
    // The file only carries the flock: it stays behind after unlock, and its presence alone holds
    // nothing.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto give_up = std::chrono::steady_clock::now() + LOCK_PATIENCE;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() > give_up) {
            // Contention names the lock file in the message; EINTR is retried like contention
            // until the patience runs out.
            error = errno == EWOULDBLOCK ? "another copy of the program holds " + name
                                         : std::string(std::strerror(errno));
            ::close(fd);
            return false;
        }
        std::this_thread::sleep_for(LOCK_RETRY);
    }
    lock_fd_ = fd;
    return true;
}

void score_file::unlock() {
    if (lock_fd_ < 0) return;
    ::flock(lock_fd_, LOCK_UN);
    ::close(lock_fd_);
    lock_fd_ = -1;
}

score_storage::result score_file::read(std::string& text, std::string& error) {
    text.clear();
    // Not blocking: a FIFO put in its place must not hang the game.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return result::missing;
        error = std::strerror(errno);
        return result::failed;
    }
    struct stat st {};
    // Anything other than a regular file, such as a folder or a device, fails instead of being
    // read as a table.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return result::failed;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            text.clear();
            return result::failed;
        }
        // The text stops growing once it passes LARGEST, at most one buffer beyond it.
        if (n == 0 || text.size() > LARGEST) break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return result::read;
}

bool score_file::write(const std::string& text, std::string& error) {
    std::string temporary = in(folder_, "scores.XXXXXX");
    // mkostemp replaces the X's with a name that did not exist; the file sits in the table's own
    // folder, so the rename below stays within one file system.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkostemp creates the file for its owner only, and fchmod gives it the table's read access.
    // The chain stops at the first failing step, whose errno is saved before close can change it.
    bool ok = ::fchmod(fd, 0644) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    int failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), path_.c_str()) == 0) {
        sync_folder(folder_);
        return true;
    }
    // A failed rename's errno replaces the saved one; an earlier failure keeps its own.
    if (ok) failure = errno;
    error = std::strerror(failure);
    ::unlink(temporary.c_str());
    return false;
}

bool score_file::set_aside(std::string& moved_to, std::string& error) {
    for (int n = 1; n < 1000; ++n) {
        const std::string name = path_ + ".damaged." + std::to_string(n);
        // A link fails on a name that is taken, so nothing is overwritten.
        if (::link(path_.c_str(), name.c_str()) == 0) {
            ::unlink(path_.c_str());
            // The link left the table under both names; dropping the old name finishes the move,
            // and syncing the folder makes both changes last.
            sync_folder(folder_);
            moved_to = name;
            return true;
        }
        if (errno == EEXIST) continue;
        // EPERM is taken to mean a file system without links, which the rename below handles; any
        // other error fails at once.
        if (errno != EPERM) {
            error = std::strerror(errno);
            return false;
        }
        // A file system without links: under the lock, a name found free stays free.
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) continue;
        if (::rename(path_.c_str(), name.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        sync_folder(folder_);
        moved_to = name;
        return true;
    }
    error = "no free name";
    return false;
}

#endif

}  // namespace zarpel::kept
