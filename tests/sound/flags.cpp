// The sound tests stand without the game rules: this is their music switch.
#include <cstdint>

namespace zarpel {
std::int16_t sound_on = 1;
}  // namespace zarpel
