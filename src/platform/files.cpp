/*
 * Finds and opens the program's data files. A host fills the folder list with set_data_folders,
 * often from standard_data_folders, which gathers the executable's folder, the user's data folder
 * and, off Windows, the XDG data folders without repeats. fopen tries the folders in order for a
 * bare name and opens any other name as given. open_regular makes each try: it opens only regular
 * files, never blocks, and tells "nothing there" apart from a failure, which ends the search.
 * read_text_file reads a settings file whole under the same rules, and kept scores pass straight
 * to the host.
 */
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/host.h"

#if defined(_WIN32)
// windows.h first: the others need its types.
// clang-format off
#include <windows.h>
#include <direct.h>
// clang-format on
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarpel {

namespace {

// The empty string stands for the current folder throughout: joined leaves the name relative, and
// shown turns it into a path for messages.
std::vector<std::string> g_folders{""};

std::string current_folder() {
    // Used only for messages. Falls back to "." when getcwd fails, for instance when the path does
    // not fit in 4096 bytes.
    char buffer[4096];
#if defined(_WIN32)
    if (_getcwd(buffer, sizeof buffer) != nullptr) return buffer;
#else
    if (::getcwd(buffer, sizeof buffer) != nullptr) return buffer;
#endif
    return ".";
}

std::string shown(const std::string& folder) {
    return folder.empty() ? current_folder() : folder;
}

#if defined(_WIN32)
constexpr char SEPARATOR = '\\';

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::string utf8(const wchar_t* wide) {
    // The sizing call counts the terminating zero, so n <= 1 means an empty or failed conversion.
    // pop_back drops the zero that the second call writes.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

// A folder named by a variable, as UTF-8 whatever the code page.
std::string folder_from(const wchar_t* variable) {
    const wchar_t* value = _wgetenv(variable);
    return value != nullptr ? utf8(value) : std::string();
}
#else
constexpr char SEPARATOR = '/';

bool is_separator(char c) {
    return c == '/';
}
#endif

// A separator is added only when the folder lacks a trailing one: "/opt/game" with "x.dat" gives
// "/opt/game/x.dat", and "/" with "x.dat" gives "/x.dat".
std::string joined(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    if (is_separator(folder.back())) return folder + name;
    return folder + SEPARATOR + name;
}

std::string executable_folder() {
#if defined(_WIN32)
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        // When the path was cut off, GetModuleFileNameW returns the full buffer size, so the
        // buffer doubles until the count is smaller.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    path.resize(slash);
    return utf8(path.c_str());
#elif defined(__linux__)
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // An executable in the root keeps "/" rather than an empty string, which add would drop.
    return slash == 0 ? "/" : path.substr(0, slash);
#else
    // An empty result is skipped by standard_data_folders.
    return {};
#endif
}

// Why a place did not give a file; empty when nothing of that name is there and the search
// goes on to the next place.
struct attempt {
    // Set only on success, and ownership passes to fopen's caller.
    std::FILE* file = nullptr;
    std::string problem;
};

attempt open_regular(const std::string& path) {
#if defined(_WIN32)
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) return {f, {}};
    // Only ENOENT means nothing is there; any other error stops the search and gives its text.
    return {nullptr, errno == ENOENT ? std::string() : std::strerror(errno)};
#else
    // Not blocking: opening a FIFO without a writer would otherwise wait for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR means part of the path is a file, so nothing of this name can exist there
        // either.
        if (error == ENOENT || error == ENOTDIR) return {};
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {};  // a folder we may not look into
        return {nullptr, std::strerror(error)};
    }
    struct stat st {};
    // open follows links, so fstat sees the target. A folder, FIFO or device opened without
    // blocking is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {nullptr, "not a regular file"};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking is restored for the reads that follow. If F_GETFL fails, the flag is left set.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        // errno is saved before close, which may change it. The descriptor is still ours and must
        // be closed.
        const int error = errno;
        ::close(fd);
        return {nullptr, std::strerror(error)};
    }
    return {f, {}};
#endif
}

}  // namespace

void set_data_folders(std::vector<std::string> folders) {
    // Trailing separators are trimmed, but a lone "/" is kept.
    for (auto& f : folders)
        while (f.size() > 1 && is_separator(f.back())) f.pop_back();
    g_folders = std::move(folders);
}

const std::vector<std::string>& data_folders() {
    return g_folders;
}

std::vector<std::string> standard_data_folders(const char* subfolder,
                                               const char* installed_folder) {
    // The current folder comes first. add skips empty strings, so this entry is never repeated or
    // removed.
    std::vector<std::string> folders{""};
    auto add = [&](std::string folder) {
        if (folder.empty()) return;
        while (folder.size() > 1 && is_separator(folder.back())) folder.pop_back();
        // A repeat keeps its first position, for example when the executable's folder is also an
        // XDG folder.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    add(executable_folder());
    add(user_data_folder(subfolder));
#if !defined(_WIN32)
    auto under = [&](std::string_view base) {
        // The standard says relative entries are to be ignored.
        if (base.empty() || base.front() != '/') return;
        while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
        add(std::string(base) + "/" + subfolder);
    };
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list =
        dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    // Splits on ':'. For "/a::/b" this adds /a/SUBFOLDER and /b/SUBFOLDER, because under ignores
    // the empty piece.
    while (!list.empty()) {
        const auto colon = list.find(':');
        under(list.substr(0, colon));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
#endif
    if (installed_folder != nullptr) add(installed_folder);
    return folders;
}

std::FILE* fopen(const char* name, const char* mode) {
    // Any mode other than "r" or "rb" fails with EINVAL and prints no message.
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rb") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    // A name with any separator, even a relative one such as "maps/x", is tried once, as given.
    const bool bare = std::none_of(name, name + std::strlen(name), is_separator);
    std::vector<std::string> places = bare ? g_folders : std::vector<std::string>{""};
    // An empty folder list still tries the current folder.
    if (places.empty()) places.push_back("");
    std::string looked;
    for (const std::string& folder : places) {
        const attempt a = open_regular(joined(folder, name));
        if (a.file != nullptr) return a.file;
        if (!looked.empty()) looked += ", ";
        // For a bare name the message lists folders; for any other name it lists the name itself.
        looked += bare ? shown(folder) : std::string(name);
        // A place that holds the name but cannot open it ends the search, so a copy in a later
        // folder is not used instead.
        if (!a.problem.empty()) {
            looked += " (" + a.problem + ")";
            break;
        }
    }
    std::fprintf(stderr, "Looked for %s in: %s\n", name, looked.c_str());
    return nullptr;
}

bool read_kept_scores(std::uint16_t (&table)[6]) {
    return host::current().kept_scores(table);
}

void write_kept_scores(const std::uint16_t (&table)[6]) {
    host::current().scores_changed(table);
}

namespace {

#if defined(_WIN32)
// Settings and kept data alike in the player's roaming folder: %APPDATA%\SUBFOLDER.
std::string user_folder(const char*, const char*, const char* subfolder) {
    // Empty when APPDATA is unset, rather than a bare subfolder relative to the current folder.
    const std::string app_data = folder_from(L"APPDATA");
    return app_data.empty() ? app_data : joined(app_data, subfolder);
}
#else
// $VARIABLE/SUBFOLDER, else $HOME/HOME_PART/SUBFOLDER. The standard says relative values
// are to be ignored.
std::string user_folder(const char* variable, const char* home_part, const char* subfolder) {
    auto within = [](std::string base, const char* name) {
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        // "/home/u/" with ".config" gives "/home/u/.config", and "/" gives "/.config".
        return base + (base == "/" ? "" : "/") + name;
    };
    const char* set = std::getenv(variable);
    const char* home = std::getenv("HOME");
    // The variable is used only when it is absolute; otherwise HOME is tried.
    if (set != nullptr && set[0] == '/') return within(set, subfolder);
    if (home != nullptr && home[0] == '/') return within(within(home, home_part), subfolder);
    // Empty when HOME is not absolute either. standard_data_folders skips an empty result.
    return {};
}
#endif

}  // namespace

std::string user_config_folder(const char* subfolder) {
    return user_folder("XDG_CONFIG_HOME", ".config", subfolder);
}

std::string user_data_folder(const char* subfolder) {
    return user_folder("XDG_DATA_HOME", ".local/share", subfolder);
}

text_file read_text_file(const std::string& path, std::string& text, std::string& error) {
    // Anything larger is not a settings file a person wrote.
    constexpr std::size_t LIMIT = 1 << 20;
    text.clear();
#if defined(_WIN32)
    // The path is UTF-8; the narrow fopen would read it in the code page.
    const int wide_n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    // At least one wide character, so wide.c_str() names an empty path when the conversion fails.
    std::wstring wide(wide_n > 0 ? std::size_t(wide_n) : 1, L'\0');
    if (wide_n > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), wide_n);
    std::FILE* f = _wfopen(wide.c_str(), L"rb");
    if (f == nullptr) {
        if (errno == ENOENT) return text_file::missing;
        error = std::strerror(errno);
        return text_file::failed;
    }
#else
    // This is the same non-blocking open as open_regular. The flag is not cleared, because reads
    // of a regular file do not wait.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return text_file::missing;
        error = std::strerror(errno);
        return text_file::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "not a regular file";
        return text_file::failed;
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        // strerror runs before close, so errno still holds fdopen's error.
        error = std::strerror(errno);
        ::close(fd);
        return text_file::failed;
    }
#endif
    char buffer[4096];
    std::size_t n = 0;
    // The size is tested before each further read, so reading stops at the first chunk after text
    // passes 1 MiB. A file of exactly 1 MiB reads in full.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= LIMIT)
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    // Captured before fclose, which may change errno.
    const int read_error = errno;
    std::fclose(f);
    if (failed || text.size() > LIMIT) {
        error = failed ? std::strerror(read_error) : "larger than 1 MiB";
        // On failure text is emptied, so a caller never sees part of a file.
        text.clear();
        return text_file::failed;
    }
    return text_file::read;
}

std::string describe_data_folders(const char* name) {
    std::string text = std::string(name) + " is looked for in these folders, in order:\n";
    for (const std::string& folder : g_folders)
        text += "  " + (folder.empty() ? "the current folder" : folder) + "\n";
    return text;
}

}  // namespace zarpel
