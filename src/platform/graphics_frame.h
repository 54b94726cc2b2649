// The framebuffer as a host is shown it, with the characters of its small text.
#pragma once

#include "platform/host.h"

namespace zarpel {

// Empty outside graphics mode. Valid until the next drawing.
host::frame current_frame();

}  // namespace zarpel
