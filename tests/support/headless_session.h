// A headless machine for one test: installs a fresh headless host and puts the run-time
// services back to program start; the host it found is put back at the end, so sessions
// nest. Folders add their own resets on top.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/dos.h"
#include "platform/hosts/headless/headless_host.h"

namespace zarpel::testing {

struct headless_session {
    host::headless machine;
    host::host* const previous;
    headless_session() : previous(host::install(&machine)) { reset_dos(); }
    ~headless_session() { host::install(previous); }
    headless_session(const headless_session&) = delete;
    headless_session& operator=(const headless_session&) = delete;
};

inline std::string source_dir() {
    const char* d = std::getenv("ZARPEL_SOURCE_DIR");
    return d != nullptr ? d : ZARPEL_TREE_SOURCE_DIR;
}

inline std::string build_dir() {
    const char* d = std::getenv("ZARPEL_BUILD_DIR");
    return d != nullptr ? d : ZARPEL_TREE_BUILD_DIR;
}

}  // namespace zarpel::testing
