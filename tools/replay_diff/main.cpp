// Plays a recording headless against its expected trace and stops at the first tick where
// they part, printing both states and saving this build's picture of that tick.
//
//   zarpel-replay-diff RECORDING TRACE [PICTURE_DIR]
//   zarpel-replay-diff --picture-at TICK RECORDING OUT.png
//   zarpel-replay-diff --speaker RECORDING OUT.txt      (the speaker's changes: "at_us hz")
//
// The maze file is looked for as the game looks for it: the current folder first, then the
// tool's own folder (the build folder) and the user's. Status: 0 when the playback gives the
// trace, 1 when it differs or cannot be played, 2 for a bad call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/hosts/headless/headless_host.h"
#include "replay/session.h"

int main(int argc, char** argv) {
    using namespace zarpel::replay;
    zarpel::set_data_folders(zarpel::standard_data_folders("zarpel", nullptr));
    playback_settings s;
    std::string recording;
    zarpel::host::headless heard;
    std::string speaker_out;
    if (argc == 4 && std::string(argv[1]) == "--speaker") {
        recording = argv[2];
        speaker_out = argv[3];
        s.output = &heard;
    } else if (argc == 5 && std::string(argv[1]) == "--picture-at") {
        char* end = nullptr;
        s.picture_at_tick = std::strtoull(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || s.picture_at_tick == 0) {
            std::fprintf(stderr, "zarpel-replay-diff: the tick is a number from 1 on\n");
            return 2;
        }
        recording = argv[3];
        s.picture_path = argv[4];
    } else if (argc == 3 || argc == 4) {
        recording = argv[1];
        s.expected_trace = argv[2];
        s.picture_dir = argc == 4 ? argv[3] : ".";
    } else {
        std::fprintf(stderr,
                     "usage: zarpel-replay-diff RECORDING TRACE [PICTURE_DIR]\n"
                     "       zarpel-replay-diff --picture-at TICK RECORDING OUT.png\n"
                     "       zarpel-replay-diff --speaker RECORDING OUT.txt\n");
        return 2;
    }
    const playback_result r = play_headless(recording, s);
    if (r.diverged) {
        const divergence& d = r.first_difference;
        std::printf(
            "%s: differs from its trace at tick %llu (%s)\n  expected: %s\n  got:      %s\n",
            recording.c_str(), static_cast<unsigned long long>(d.tick),
            differing_fields(d.expected, d.got).c_str(), d.expected.c_str(), d.got.c_str());
        if (d.got.starts_with("tick="))
            std::printf("  picture:  %s/tick-%llu-got.png\n", s.picture_dir.c_str(),
                        static_cast<unsigned long long>(d.tick));
        return 1;
    }
    if (!r.ok) {
        std::fprintf(stderr, "zarpel-replay-diff: %s: %s\n", recording.c_str(), r.error.c_str());
        return 1;
    }
    if (!speaker_out.empty()) {
        std::FILE* f = std::fopen(speaker_out.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "zarpel-replay-diff: cannot write %s\n", speaker_out.c_str());
            return 1;
        }
        for (const auto& c : heard.speaker_log())
            std::fprintf(f, "%llu %u\n", static_cast<unsigned long long>(c.at_us), c.hz);
        std::fclose(f);
        std::printf("%s: %zu speaker changes in %s\n", recording.c_str(),
                    heard.speaker_log().size(), speaker_out.c_str());
    } else if (s.picture_at_tick != 0)
        std::printf("%s: tick %llu saved as %s\n", recording.c_str(),
                    static_cast<unsigned long long>(s.picture_at_tick), s.picture_path.c_str());
    else
        std::printf("%s: %llu ticks as the trace says\n", recording.c_str(),
                    static_cast<unsigned long long>(r.ticks));
    return 0;
}
