// Arbitrary argument lists through start-up, on any adapter the machine may report. Start-up
// either ends with status 1 after the usage text, the command line error or a graphics
// error, or enters one of the three modes with a speed and music setting the switches name.
//
// Input: the adapter, then the arguments, separated by zero bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/world.h"
#include "platform/graphics.h"
#include "platform/host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "version.h"

namespace {

using namespace zarpel;

constexpr int ADAPTERS[] = {VGA, MCGA, EGA, CGA, -2, HERCMONO, 0};
constexpr int MAX_ARGS = 64;

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::reader in(data, size);
    const std::uint8_t adapter = in.byte();

    std::vector<std::string> args{"ZARPEL"};
    if (in.left() > 0) {
        std::string rest(reinterpret_cast<const char*>(in.here()), in.left());
        std::size_t from = 0;
        for (;;) {
            const std::size_t zero = rest.find('\0', from);
            args.push_back(
                rest.substr(from, zero == std::string::npos ? std::string::npos : zero - from));
            if (zero == std::string::npos || args.size() == MAX_ARGS) break;
            from = zero + 1;
        }
    }
    // Each argument in a buffer of its own, exactly as long, as the system hands them over.
    std::vector<std::vector<char>> buffers;
    std::vector<char*> argv;
    for (const auto& a : args) buffers.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    for (auto& b : buffers) argv.push_back(b.data());
    argv.push_back(nullptr);

    reset_program();
    fuzz::bounded_machine machine;
    const int reported = ADAPTERS[adapter % (sizeof ADAPTERS / sizeof ADAPTERS[0])];
    if (reported == 0)
        machine.set_display(false);
    else
        machine.set_adapter(reported);
    host::install(&machine);

    int status = 0;
    try {
        start_up(static_cast<int>(args.size()), argv.data());
    } catch (const program_exit& e) {
        status = e.status;
    }
    const std::string& out = machine.console();
    if (status != 0) {
        const std::string usage_start = std::string("\nZarpel v") + VERSION + "\n";
        const bool known = status == 1 && (starts_with(out, usage_start) ||
                                           out == "Command line error: type 'ZARPEL' for help.\n" ||
                                           starts_with(out, " BGI Error: "));
        if (!known)
            fuzz::fail("start-up ended with status " + std::to_string(status) + " and: " + out);
        if (getmaxx() != -1) fuzz::fail("start-up ended in graphics mode");
    } else {
        if (!out.empty()) fuzz::fail("start-up printed: " + out);
        if (gfx_driver != CGA && gfx_driver != EGA && gfx_driver != vga256_driver)
            fuzz::fail("started with driver " + std::to_string(gfx_driver));
        if (step_delay != 100 && step_delay != 150 && step_delay != 200)
            fuzz::fail("started with step delay " + std::to_string(step_delay));
        if (max_x != getmaxx() || max_y != getmaxy() || max_color != getmaxcolor())
            fuzz::fail("the screen's measures are not the mode's");
        setup_screens();
        free_tile_images();
        closegraph();
    }
    host::install(nullptr);
    return 0;
}
