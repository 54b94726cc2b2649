// The headless machine's view of the session that the desktop test plays in a real window:
// the same maze file and keys, pictures of the same screens as PPM files and the speaker's
// changes until the first key, for the desktop's screenshots and recorded sound to be held
// against.
//
//   shell_reference_run MAZE_FILE OUT_DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "game/world.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

namespace {

using namespace zarpel;

// Virtual times of the script, in ms; the desktop test keeps the same order.
constexpr std::uint64_t PLAY_AT = 4'000;
constexpr std::uint64_t ESC_AT = PLAY_AT + 3'000;
constexpr std::uint64_t QUIT_AT = ESC_AT + 6'000;

bool write_ppm(const std::string& path, const host::picture& p) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << p.width << " " << p.height << "\n255\n";
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = p.rgb(x, y);
            const char rgb[3] = {char((c >> 16) & 0xFF), char((c >> 8) & 0xFF), char(c & 0xFF)};
            f.write(rgb, 3);
        }
    return static_cast<bool>(f);
}

// Writes the picture as it stands when the clock passes each shot's time.
class recording_machine : public host::headless {
  public:
    struct shot {
        std::uint64_t at_us;
        std::string path;
    };
    std::vector<shot> shots;

    void wait_until(std::uint64_t deadline_us) override {
        take_due(deadline_us);
        headless::wait_until(deadline_us);
    }

  private:
    void take_due(std::uint64_t until_us) {
        while (!shots.empty() && shots.front().at_us <= until_us) {
            if (!write_ppm(shots.front().path, last_picture()))
                std::fprintf(stderr, "cannot write %s\n", shots.front().path.c_str());
            shots.erase(shots.begin());
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MAZE_FILE OUT_DIR\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = fs::absolute(argv[2]);
    fs::create_directories(out);
    fs::copy_file(argv[1], out / "WORMSCRN.DAT", fs::copy_options::overwrite_existing);
    fs::current_path(out);

    recording_machine machine;
    reset_program();
    host::install(&machine);
    machine.set_time_limit_ms(QUIT_AT + 60'000);
    machine.shots = {{(PLAY_AT - 1'000) * 1000, (out / "title.ppm").string()},
                     {(PLAY_AT + 400) * 1000, (out / "game.ppm").string()},
                     {(ESC_AT + 4'000) * 1000, (out / "scores.ppm").string()}};
    machine.press_char(PLAY_AT, 'p');
    machine.press_scan(ESC_AT - 1'000, 72);
    machine.press_char(ESC_AT, 27);
    machine.press_char(QUIT_AT, 'q');

    std::string a0 = "zarpel", a1 = "/V";
    char* args[] = {a0.data(), a1.data(), nullptr};
    int status = 0;
    try {
        status = program_main(2, args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the reference session failed: %s\n", e.what());
        return 1;
    }
    host::install(nullptr);

    std::ofstream speaker(out / "speaker.txt");
    for (const auto& change : machine.speaker_log()) {
        if (change.at_us >= PLAY_AT * 1000) break;
        speaker << change.at_us << " " << change.hz << "\n";
    }
    std::ofstream(out / "console.txt") << machine.console();
    return status == 0 && machine.shots.empty() ? 0 : 1;
}
