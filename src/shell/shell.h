// The program's frame: start-up, the command line, shutdown and the closing notice.
#pragma once

namespace zarpel {

void start_up(int argc, char** argv);
int vga256_detect();
void print_exit_notice();

// The whole program on the installed host; returns the exit status.
int program_main(int argc, char** argv);

}  // namespace zarpel
