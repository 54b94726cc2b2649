// Arbitrary recordings through the reader, and those it takes through the player and the
// whole program. The reader must refuse or accept without reading past its input; what it
// accepts, made to fit this program and maze, must play to an end in bounded time: the
// program finishes, or the player stops it where the recording runs out.
//
// Input: the recording's text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/hosts/record/record_host.h"
#include "platform/hosts/record/recording.h"
#include "replay/session.h"
#include "shell/shell.h"

namespace {

using namespace zarpel;

// Recordings that would run for longer are read, not played: the fuzzer wants many runs.
constexpr std::uint64_t PLAY_LIMIT_US = 20ULL * 60 * 1'000'000;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_private_folder();
    const auto& maze = fuzz::shipped_maze_file();
    fuzz::write_maze_file(maze.data(), maze.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    record::recording rec;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!record::parse(text, rec, error)) {
        if (error.empty() || error.find('\n') != std::string::npos)
            fuzz::fail("a refusal must be one line: \"" + error + "\"");
        return 0;
    }
    const std::uint64_t until = rec.ended ? rec.end_us : rec.whole_until_us;
    if (until > PLAY_LIMIT_US || rec.head.clock_us > PLAY_LIMIT_US) return 0;
    // Made to fit, so that the player and the program get to run.
    rec.head.program_version = replay::program_version();
    replay::describe_maze(rec.head);
    if (!replay::refuse_reason(rec).empty()) fuzz::fail("a fitted recording was refused");

    reset_program();
    zarpel::host::console_only out(nullptr);
    record::player machine(rec, out, record::player::pace::headless);
    zarpel::host::host* const before = zarpel::host::install(&machine);
    std::vector<std::string> text_args = {"zarpel"};
    text_args.insert(text_args.end(), rec.head.args.begin(), rec.head.args.end());
    std::vector<char*> argv;
    for (auto& a : text_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    try {
        program_main(static_cast<int>(text_args.size()), argv.data());
    } catch (const record::recording_over&) {
        // where the recording stops
    }
    zarpel::host::install(before);
    if (machine.now() > until + 11ULL * 60 * 1'000'000)
        fuzz::fail("the playback ran far past the end of its recording");
    return 0;
}
