/*
 * Holds the one installed host in a file-local pointer: install swaps it in and returns the
 * previous one, and current aborts while none is set.
 */
#include "platform/host.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zarpel::host {

namespace {
host* g_host = nullptr;
}

host* install(host* h) {
    return std::exchange(g_host, h);
}

host& current() {
    if (g_host == nullptr) {
        std::fputs("zarpel: no host installed\n", stderr);
        std::abort();
    }
    return *g_host;
}

bool installed() {
    return g_host != nullptr;
}

void console_only::console_write(std::string_view text) {
    if (out_ != nullptr) std::fwrite(text.data(), 1, text.size(), out_);
}

}  // namespace zarpel::host
