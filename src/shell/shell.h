// The program's frame: start-up, the command line, shutdown and the closing notice.
#pragma once

namespace zarpel {

void start_up(int argc, char** argv);
int vga256_detect();
void print_exit_notice();

// The whole program on the installed host; returns the exit status.
int program_main(int argc, char** argv);

// Back to program-start state: the shell's own globals.
void reset_shell();

// Every global of the program back to program start, folder by folder. The machine is left
// as it is: the installed host and the data folders it set. Tests, fuzz targets and the
// soak call it between runs in one process.
void reset_program();

}  // namespace zarpel
