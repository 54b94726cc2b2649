#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace zarpel::host {

namespace {
host* g_host = nullptr;
}

void install(host* h) {
    g_host = h;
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

}  // namespace zarpel::host
