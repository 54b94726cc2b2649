// The program's version: the title screen's, the usage text's and the packages'. The build
// reads the number from this line too.
#pragma once

namespace zarpel {

inline constexpr const char* VERSION = "1.30C";

}  // namespace zarpel
