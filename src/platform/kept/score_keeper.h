// The high-score table kept from one run to the next, for a host that offers it: loaded at
// start-up, merged and saved after every change. Where the text lives is the storage's
// business (a file beside the others of this user, a browser's local storage).
#pragma once

#include <functional>
#include <string>

#include "platform/kept/score_text.h"

namespace zarpel::kept {

class score_storage {
  public:
    virtual ~score_storage() = default;

    // Where the table is, for messages.
    virtual std::string where() const = 0;
    // Held while the stored table is read, merged and written, so that two copies of the
    // program take turns. False, and why, when it cannot be had.
    virtual bool lock(std::string& error) = 0;
    virtual void unlock() = 0;
    enum class result { read, missing, failed };
    virtual result read(std::string& text, std::string& error) = 0;
    // Puts text in place of the stored one whole: a crash or a full disk leaves the old one.
    virtual bool write(const std::string& text, std::string& error) = 0;
    // Moves the stored text where nothing will overwrite it; where it went, for the warning.
    virtual bool set_aside(std::string& moved_to, std::string& error) = 0;
};

class score_keeper {
  public:
    // warn hears each line for the player (without "zarpel: " or a newline).
    score_keeper(score_storage& storage, std::function<void(const std::string&)> warn);

    // At start-up: the kept table (zeros when nothing is kept yet), or false when what is
    // kept cannot be used, which has been told.
    bool load(score_table& out);
    // The program's table changed: its new scores go into the stored table.
    void changed(const score_table& now);
    // The same in the seam's terms, for a host to pass on.
    bool load(std::uint16_t (&out)[6]);
    void changed(const std::uint16_t (&now)[6]);

  private:
    // The stored table; false when it must be left alone. unlocked: why the lock could not
    // be had (then a damaged table stays where it is), else empty.
    bool stored(score_table& out, const std::string& unlocked);
    void give_up(const std::string& why);

    score_storage& storage_;
    std::function<void(const std::string&)> warn_;
    score_table since_{};       // the program's table when it last loaded or saved
    bool given_up_ = false;     // what is stored must be left alone this run
    bool save_failed_ = false;  // told once, until a save works again
};

}  // namespace zarpel::kept
