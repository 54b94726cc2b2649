// What the fuzz targets share: a private folder for the maze file, the shipped maze, a host that
// notices a game that spins without time passing, and a loud stop for a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/headless/headless_host.h"

namespace zarpel::fuzz {

// Makes a fresh temporary folder the current one, once per process: the game reads
// WORMSCRN.DAT from there.
void enter_private_folder();

// Writes data as WORMSCRN.DAT in the current folder.
void write_maze_file(const std::uint8_t* data, std::size_t size);

// The maze file that the build packs from data/levels, as read from disk (scrambled).
const std::vector<std::uint8_t>& shipped_maze_file();

// Prints what broke and stops the run, so that the fuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

// A headless machine that fails the run when the game loop's guard finds many ticks in a
// row without a wait, or the program polls the keyboard many times over while no virtual
// time passes (a loop that takes no time anywhere else), or shows a picture with a pixel
// outside its palette.
class bounded_machine : public host::headless {
  public:
    using headless::headless;
    bool poll_key(zarpel::host::key_event& out) override;
    void present(const zarpel::host::frame& f) override;

  private:
    std::uint64_t last_now_ = 0;
    std::uint64_t polls_since_ = 0;
};

// Coordinated edits that build a trap of the kind single-byte edits hardly ever make: a
// pocket walled on every side but one, a way on from it that takes no time and leads back
// to it, and a way in. Five bytes: kind, level, two for a cell, and a variant.
//   kind % 4: 0 a pocket beside the centre transporter, which turns the worm round onto it;
//             1 two pockets at the ends of a row or column, joined by border transporters;
//             2 two pockets on consecutive levels, joined by stairs at the same cell;
//             3 two pockets joined by an inner transporter and its mirror image.
//   variant:  bits 0-1 the pocket's open side (kinds 2 and 3; kind 1: bit 0 row or column);
//             bits 2-3 the way in: none, a transporter (stairs for kind 1), stairs from the
//             level above (below, on level 1), or (kinds 2 and 3) a transporter two cells
//             ahead of the level's start, which decides the pocket's cell; bit 4 a leak: one of the
//             walls, picked by bits 5-6, made empty or (bit 7) food, so that the worm can get away.
// The ground within two cells of each pocket and way in is cleared first; cells off the
// playfield are left alone. Whether the result is a trap, the checks decide.
struct trap_recipe {
    std::uint8_t kind, level, a, b, variant;
};
void build_trap(std::vector<std::uint8_t>& plain, const trap_recipe& r);

// Reads an input front to back; past its end every byte is 0.
class reader {
  public:
    reader(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    std::size_t left() const { return n_; }
    const std::uint8_t* here() const { return p_; }

  private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// Checks the maze table after a game against the table as loaded (plain, descrambled): the
// headers and column 39 untouched; walls, transporters and stairs where they were; every
// other cell as loaded, or emptied, or marked by the worm. With settled set (the game
// returned, no wait was cut short), every worm mark is also a cell the worm covers.
void check_cells_after_game(const std::vector<std::uint8_t>& loaded, bool settled);

}  // namespace zarpel::fuzz
