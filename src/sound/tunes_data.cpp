// The game's eleven tunes, as music strings. "|" is a bar line and is skipped.
#include "sound/sound.h"

namespace zarpel {

const char* const tune_table[TUNE_COUNT] = {
    // TUNE_TITLE_FINAL: after a game that ended on the last level
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): a tune too long for one line
    "MB|T170|MS|O3|G4F8FE4FF#GF#G|AG8GF#4GAA#AA#|>C<A#8A#A4A#AGF#G|A#A8AG4AGFEF|G4F8FE4FF#GF#G|"
    "AG8GF#4GAA#AA#|>C<A#8A#A4A#AG>C.<G8|F4F>C4.<A#8A#4C>A#$",
    // TUNE_TITLE
    "MB|T140|O3|C8F4G#8F4|C8F4G#8F4|C8F4G8G#GFE4F8G4|C8F4G#8F4|C8F4G#8F4.|>C8C<CA#G#GF2.|O4|"
    "C8F4G#8F4|C8F4G#8F4|C8F4G8G#GFE4F8G4C8F4G#8F4|C8F4G#8F4.|>C8C<CA#G#GF2.|$",
    // TUNE_TIME_UP
    "T120|O6|L32GAGAGAGAGAGAGAGAGAGAGAGAGAGAGAG|O2|C8.D16D#8C$",
    // TUNE_LIFE_LOST
    "O2A8G#G16F#F4$",
    // TUNE_UPSTAIRS
    "O4C64DEFGAB>C$",
    // TUNE_DOWNSTAIRS
    "O5C64>BAGFEDC$",
    // TUNE_TRANSPORTER
    "O8C64<C<C<C$",
    // TUNE_WALL
    "O1C64DCDC$",
    // TUNE_FOOD
    "O3C64G>C<$",
    // TUNE_MEGA_FOOD
    "O4C64G>C<$",
    // TUNE_EXTRA_TIME
    "O7G64C$",
};

}  // namespace zarpel
