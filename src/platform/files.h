// The file service: where the program's data files are looked for, and how they are opened.
// The program asks for a bare name, as it did on DOS; the host decides where that name is
// looked for.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zarpel {

// The folders that fopen looks in for a name without a folder, in order; "" is the current
// folder. Until a host sets them, only the current folder, as on DOS.
void set_data_folders(std::vector<std::string> folders);
const std::vector<std::string>& data_folders();

// The usual places on a desktop: the current folder, the executable's folder,
// $XDG_DATA_HOME/SUBFOLDER (else ~/.local/share/SUBFOLDER), each of $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share) with /SUBFOLDER, then installed_folder (when not null).
// Relative entries of the XDG variables are ignored, as that standard asks; repeated
// folders appear once. On Windows: the current folder, the executable's folder,
// %APPDATA%\SUBFOLDER, then installed_folder.
std::vector<std::string> standard_data_folders(const char* subfolder, const char* installed_folder);

// Opens a data file for reading ("r" or "rb"; other modes give null). A name with a "/" (or
// on Windows a "\\") is opened as it is; a bare name in the first data folder that holds something
// of that name. Only a regular file, or a link to one, is opened, and without waiting: a FIFO or a
// device would block or never end. When nothing can be opened, one line on stderr says where the
// name was looked for and why the last place failed, and the result is null.
std::FILE* fopen(const char* name, const char* mode);

// One line per place, in order, for the program's help text.
std::string describe_data_folders(const char* name);

// The high-score table, where the host keeps one between runs: read_kept_scores fills the
// table and says true when there is one; write_kept_scores hands over a changed table.
// Without a keeping host nothing is read or written.
bool read_kept_scores(std::uint16_t (&table)[6]);
void write_kept_scores(const std::uint16_t (&table)[6]);

// This user's own folders, SUBFOLDER inside: settings in $XDG_CONFIG_HOME (else ~/.config),
// what the program keeps in $XDG_DATA_HOME (else ~/.local/share). Empty when neither the
// variable nor HOME gives an absolute folder. The only places that decide them.
std::string user_config_folder(const char* subfolder);
std::string user_data_folder(const char* subfolder);

// Reads a small text file whole (a settings file). missing: nothing of that name is there;
// failed: something is, but cannot be read (error says why). Only a regular file is read,
// never waiting on a FIFO or device.
enum class text_file { read, missing, failed };
text_file read_text_file(const std::string& path, std::string& text, std::string& error);

}  // namespace zarpel
