// The seam between the program and the machine it runs on. A host supplies pixels, time,
// keys and a speaker; everything DOS- or BGI-like is written once above this seam.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace zarpel::host {

// One key as the PC's keyboard buffer holds it: a character code, or 0 with the scan code
// for keys that have no character (cursor and function keys).
struct key_event {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
};

// One character of small text as the program drew it: its box (its advance, and the
// font's height), character and colour. A host that can show text in characters of its
// own (the terminal) shows these instead of their pixels.
struct text_glyph {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint8_t ch = 0;
    std::uint8_t color = 0;  // an index into the palette
    std::uint16_t run = 0;   // the characters of one string share it
};

// A picture to show: indexed pixels, row after row, and the palette as 0xRRGGBB.
struct frame {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    const std::uint32_t* palette = nullptr;
    int colors = 0;
    // Optional, for hosts that show small text themselves: for each pixel 0, or 1 + the
    // index in glyphs of the character whose stroke it last was.
    const std::uint16_t* text_owner = nullptr;
    const text_glyph* glyphs = nullptr;
    int glyph_count = 0;
    // Rows changed_y0 up to, not including, changed_y1 hold every pixel that differs from
    // the frame presented before (of the same size); by default any row may differ.
    int changed_y0 = 0;
    int changed_y1 = INT_MAX;
};

class host {
  public:
    virtual ~host() = default;

    // Monotonic clock in microseconds.
    virtual std::uint64_t now_us() = 0;
    // Sleeps until deadline_us, or less when a key arrives (a host may return early then;
    // callers loop). A deadline of UINT64_MAX means "until the next key".
    virtual void wait_until(std::uint64_t deadline_us) = 0;
    // The next raw key event, if one is waiting.
    virtual bool poll_key(key_event& out) = 0;
    // The speaker plays hz (0: silent) from the program's due time at_us on.
    virtual void speaker(std::uint32_t hz, std::uint64_t at_us) = 0;
    // Shows this picture (the host copies what it needs before returning).
    virtual void present(const frame& f) = 0;
    // Calendar time in microseconds since 1970, and the local zone's offset in seconds.
    virtual std::int64_t calendar_us() = 0;
    virtual std::int32_t utc_offset_s() { return 0; }
    // Text for the console (the usage text, error lines, the closing notice).
    virtual void console_write(std::string_view text) = 0;
    // Whether graphics can be shown at all (a desktop with no display says no).
    virtual bool has_display() { return true; }
    // The display adapter that graphics detection finds: a BGI driver number
    // (9 VGA, 2 MCGA, 3 EGA, 1 CGA) or -2 for none.
    virtual int adapter() { return 9; }
    // A high-score table kept from one run to the next (six scores, ascending, as the
    // program holds them): at start-up the host may give one (true), and it hears of every
    // change. By default nothing is kept, as on the original machine.
    virtual bool kept_scores(std::uint16_t (&)[6]) { return false; }
    virtual void scores_changed(const std::uint16_t (&)[6]) {}
};

// A machine with a console and nothing else: a clock that stands still, no keys, no sound,
// no display. For the usage text, and under the playback hosts, which answer the rest from
// their recording. The console's text goes to out, or nowhere when out is null.
class console_only final : public host {
  public:
    explicit console_only(std::FILE* out) : out_(out) {}
    std::uint64_t now_us() override { return 0; }
    void wait_until(std::uint64_t) override {}
    bool poll_key(key_event&) override { return false; }
    void speaker(std::uint32_t, std::uint64_t) override {}
    void present(const frame&) override {}
    std::int64_t calendar_us() override { return 0; }
    void console_write(std::string_view text) override;
    bool has_display() override { return false; }

  private:
    std::FILE* out_;
};

// The host in use. Hosts install themselves; the program only calls current(). install
// returns the host it replaces, so that a nested user can put it back.
host* install(host* h);
host& current();
bool installed();

// Thrown by a host's waits when the player closes the window: the program unwinds to its
// entry point and ends the normal way.
struct quit_requested {};

}  // namespace zarpel::host
