// The terminal host's picture and keys: the half blocks read back by a small terminal of the
// test's own against the headless machine's pictures scaled down, the small text in the
// terminal's characters, only changed cells sent, a resize, a terminal too small; terminal
// key sequences against the desktop's key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/graphics_frame.h"
#include "platform/host.h"
#include "platform/hosts/headless/headless_host.h"
#include "platform/hosts/sdl/keymap.h"
#include "platform/hosts/terminal/half_blocks.h"
#include "platform/hosts/terminal/terminal_keys.h"
#include "shell/shell.h"
#include "support/headless_session.h"

namespace zarpel {
namespace {

namespace fs = std::filesystem;
using host::term::fit_picture;
using host::term::half_block_screen;
using host::term::picture_layout;

// Enough of a terminal to read the bytes back: cursor moves, true colours, clearing, and
// the characters the picture uses. Each character cell holds its upper and lower colour.
struct mini_terminal {
    static constexpr std::uint32_t BLANK = 0xFF000000u;  // cleared, never drawn
    int cols;
    int rows;
    std::vector<std::uint32_t> top;
    std::vector<std::uint32_t> bottom;
    std::vector<char> chars;  // 0: two pixels; else a character in ink on top == bottom
    std::vector<std::uint32_t> ink;
    std::vector<bool> underlined;
    std::string text;  // printable characters other than the picture's
    int cells_written = 0;
    int blocks_written = 0;  // cells of two colours
    int row = 0;
    int col = 0;
    std::uint32_t fg = BLANK;
    std::uint32_t bg = BLANK;
    bool underline = false;
    bool notice = false;  // characters are a notice, not the picture's

    mini_terminal(int c, int r)
        : cols(c),
          rows(r),
          top(std::size_t(c) * r, BLANK),
          bottom(std::size_t(c) * r, BLANK),
          chars(std::size_t(c) * r, 0),
          ink(std::size_t(c) * r, BLANK),
          underlined(std::size_t(c) * r, false) {}

    std::size_t at(int r, int c) const { return std::size_t(r) * cols + c; }

    void put(std::uint32_t t, std::uint32_t b, char ch = 0) {
        ASSERT_TRUE(row >= 0 && row < rows && col >= 0 && col < cols) << row << "," << col;
        top[at(row, col)] = t;
        bottom[at(row, col)] = b;
        chars[at(row, col)] = ch;
        ink[at(row, col)] = ch != 0 ? fg : BLANK;
        underlined[at(row, col)] = ch != 0 && underline;
        ++cells_written;
        if (col < cols - 1) ++col;
    }

    std::string all_text() const {
        std::string out;
        for (int r = 0; r < rows; ++r) out += std::to_string(r) + ": " + row_text(r) + "\n";
        return out;
    }

    // Row r's characters, a blank for each cell without one, runs of blanks as one.
    std::string row_text(int r) const {
        std::string out;
        for (int c = 0; c < cols; ++c) {
            const char ch = chars[at(r, c)] != 0 ? chars[at(r, c)] : ' ';
            if (ch != ' ' || (!out.empty() && out.back() != ' ')) out += ch;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    void sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i] == 0) {
                fg = bg = BLANK;
                underline = false;
            } else if (p[i] == 4 || p[i] == 24) {
                underline = p[i] == 4;
            } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() + 0 && p[i + 1] == 2) {
                const std::uint32_t c = std::uint32_t(p[i + 2]) << 16 |
                                        std::uint32_t(p[i + 3]) << 8 | std::uint32_t(p[i + 4]);
                (p[i] == 38 ? fg : bg) = c;
                i += 4;
            } else {
                ADD_FAILURE() << "unexpected SGR " << p[i];
            }
        }
    }

    void feed(const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] == '\x1b') {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[');
                std::size_t j = i + 2;
                bool priv = j < s.size() && s[j] == '?';
                if (priv) ++j;
                std::vector<int> params;
                int v = 0;
                bool any = false;
                for (; j < s.size() &&
                       (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';');
                     ++j) {
                    if (s[j] == ';') {
                        params.push_back(any ? v : 0);
                        v = 0;
                        any = false;
                    } else {
                        v = v * 10 + (s[j] - '0');
                        any = true;
                    }
                }
                params.push_back(any ? v : 0);
                ASSERT_LT(j, s.size());
                const char final = s[j];
                i = j + 1;
                if (priv) continue;
                if (final == 'H') {
                    row = params[0] - 1;
                    col = params.size() > 1 ? params[1] - 1 : 0;
                } else if (final == 'm') {
                    sgr(params);
                } else if (final == 'J') {
                    ASSERT_EQ(params[0], 2);
                    std::fill(top.begin(), top.end(), BLANK);
                    std::fill(bottom.begin(), bottom.end(), BLANK);
                    std::fill(chars.begin(), chars.end(), 0);
                } else {
                    ADD_FAILURE() << "unexpected sequence ending " << final;
                }
            } else if (s.compare(i, 3, "\u2580") == 0) {
                put(fg, bg);
                ++blocks_written;
                i += 3;
            } else if (s[i] == ' ') {
                put(bg, bg);
                i += 1;
            } else if (notice) {
                text += s[i];
                if (col < cols - 1) ++col;
                i += 1;
            } else {
                put(bg, bg, s[i]);
                i += 1;
            }
        }
    }
};

// The expected picture: each half-block pixel the rounded mean of the source box it covers,
// boxes as the integer split of the source among the output pixels.
std::vector<std::uint32_t> reference(const host::picture& p, int ow, int oh) {
    std::vector<std::uint32_t> out;
    for (int oy = 0; oy < oh; ++oy) {
        for (int ox = 0; ox < ow; ++ox) {
            const int x0 = ox * p.width / ow;
            const int x1 = std::max(x0 + 1, (ox + 1) * p.width / ow);
            const int y0 = oy * p.height / oh;
            const int y1 = std::max(y0 + 1, (oy + 1) * p.height / oh);
            unsigned sum[3] = {0, 0, 0};
            unsigned n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x, ++n)
                    for (int k = 0; k < 3; ++k) sum[k] += (p.rgb(x, y) >> (16 - 8 * k)) & 0xFFu;
            std::uint32_t c = 0;
            for (int k = 0; k < 3; ++k) c = c << 8 | ((sum[k] + n / 2) / n);
            out.push_back(c);
        }
    }
    return out;
}

host::frame as_frame(const host::picture& p) {
    return host::frame{p.pixels.data(), p.width, p.height, p.palette.data(),
                       static_cast<int>(p.palette.size())};
}

// The headless machine's last picture, and the small text's characters as the program
// drew them then (the pixels each one owns taken out of the picture).
struct screen_shot {
    host::picture picture;
    host::picture without_text;
    std::vector<std::uint16_t> owner;
    std::vector<host::text_glyph> glyphs;
    host::frame as_frame() const {
        host::frame f = zarpel::as_frame(picture);
        f.text_owner = owner.data();
        f.glyphs = glyphs.data();
        f.glyph_count = static_cast<int>(glyphs.size());
        return f;
    }
};

// The whole program on the headless machine up to ms, with the keys given; the picture then.
screen_shot program_screen(const char* mode_switch, std::uint64_t ms,
                           std::vector<std::pair<std::uint64_t, char>> keys = {}) {
    reset_program();
    testing::headless_session s;
    for (auto [at, c] : keys) s.machine.press_char(at, c);
    s.machine.set_time_limit_ms(ms);
    const fs::path old = fs::current_path();
    fs::current_path(testing::build_dir());  // where the build packs the maze file
    char prog[] = "ZARPEL";
    std::string sw = mode_switch;
    char* argv[] = {prog, sw.data(), nullptr};
    try {
        program_main(2, argv);
    } catch (const host::script_exhausted&) {
    }
    fs::current_path(old);
    screen_shot shot;
    shot.picture = s.machine.last_picture();
    const host::frame live = current_frame();
    const std::size_t n = shot.picture.pixels.size();
    EXPECT_EQ(live.width, shot.picture.width);
    EXPECT_EQ(live.height, shot.picture.height);
    if (live.pixels != nullptr && n == std::size_t(live.width) * std::size_t(live.height)) {
        // The picture the headless machine was last shown is the one standing now.
        EXPECT_TRUE(std::equal(live.pixels, live.pixels + n, shot.picture.pixels.begin()));
        shot.owner.assign(live.text_owner, live.text_owner + n);
        shot.glyphs.assign(live.glyphs, live.glyphs + live.glyph_count);
    }
    shot.without_text = shot.picture;
    for (std::size_t i = 0; i < shot.owner.size(); ++i)
        if (shot.owner[i] != 0) shot.without_text.pixels[i] = 0;
    reset_program();
    return shot;
}

// Every cell of the layout holds the reference's two pixels, but those that show a
// character; everything around it is blank.
void expect_shows(const mini_terminal& t, const picture_layout& l, const host::picture& p) {
    const std::vector<std::uint32_t> ref = reference(p, l.cols, l.rows * 2);
    int wrong = 0;
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c) {
            const std::size_t at = std::size_t(r) * t.cols + c;
            const bool inside =
                r >= l.top && r < l.top + l.rows && c >= l.left && c < l.left + l.cols;
            if (inside && t.chars[at] != 0) continue;
            std::uint32_t want_top = mini_terminal::BLANK;
            std::uint32_t want_bottom = mini_terminal::BLANK;
            if (inside) {
                want_top = ref[std::size_t(2 * (r - l.top)) * l.cols + (c - l.left)];
                want_bottom = ref[std::size_t(2 * (r - l.top) + 1) * l.cols + (c - l.left)];
            }
            if (t.top[at] != want_top || t.bottom[at] != want_bottom) {
                if (++wrong <= 5)
                    ADD_FAILURE() << "cell row " << r << " column " << c << ": " << std::hex
                                  << t.top[at] << "/" << t.bottom[at] << " instead of " << want_top
                                  << "/" << want_bottom;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

struct layout_case {
    int width, height, term_cols, term_rows;
    picture_layout want;
};

TEST(TerminalLayout, FitsAtFourThirdsAndKeepsCellsReadable) {
    const layout_case cases[] = {
        // The test terminal: 60 rows, 4:3 is 160 columns, centred.
        {320, 200, 200, 60, {160, 60, 20, 0, true}},
        // Narrower than 4:3: the width decides.
        {320, 200, 100, 60, {100, 37, 0, 11, true}},
        // A huge terminal: no more than one row per two pixel rows.
        {320, 200, 400, 200, {266, 100, 67, 50, true}},
        {640, 200, 300, 100, {266, 100, 17, 0, true}},
        // 80 x 25 is the least: each 8-pixel cell two columns and a row, wider than 4:3.
        {320, 200, 80, 25, {80, 25, 0, 0, true}},
        {640, 200, 80, 25, {80, 25, 0, 0, true}},
        {320, 200, 90, 26, {80, 26, 5, 0, true}},
        // Smaller than that is refused.
        {320, 200, 79, 40, {80, 29, 0, 0, false}},
        {320, 200, 200, 24, {80, 25, 0, 0, false}},
    };
    for (const layout_case& c : cases) {
        const picture_layout l = fit_picture(c.width, c.height, c.term_cols, c.term_rows);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                     std::to_string(c.term_cols) + "x" + std::to_string(c.term_rows));
        EXPECT_EQ(l.fits, c.want.fits);
        EXPECT_EQ(l.cols, c.want.cols);
        EXPECT_EQ(l.rows, c.want.rows);
        if (c.want.fits) {
            EXPECT_EQ(l.left, c.want.left);
            EXPECT_EQ(l.top, c.want.top);
        }
    }
}

struct mode_case {
    const char* name;
    const char* mode_switch;
    int width;
};

void PrintTo(const mode_case& m, std::ostream* os) {
    *os << m.name;
}

class HalfBlocks : public ::testing::TestWithParam<mode_case> {};

// The words of row r's characters in order, each with its first cell.
struct placed_word {
    std::string text;
    int col;
};
std::vector<placed_word> words_of(const mini_terminal& t, int r) {
    std::vector<placed_word> out;
    for (int c = 0; c < t.cols; ++c) {
        const char ch = t.chars[t.at(r, c)];
        if (ch == 0 || ch == ' ') continue;
        if (c > 0 && t.chars[t.at(r, c - 1)] != 0 && t.chars[t.at(r, c - 1)] != ' ')
            out.back().text += ch;
        else
            out.push_back({std::string(1, ch), c});
    }
    return out;
}

int row_with(const mini_terminal& t, const std::string& text) {
    for (int r = 0; r < t.rows; ++r)
        if (t.row_text(r).find(text) != std::string::npos) return r;
    return -1;
}

TEST_P(HalfBlocks, TitleAndGameAreTheHeadlessPicturesScaledDownWithTheirTextInCharacters) {
    const mode_case& m = GetParam();
    const screen_shot title = program_screen(m.mode_switch, 1500);
    const screen_shot game = program_screen(m.mode_switch, 4000, {{1500, 'P'}});
    ASSERT_EQ(title.picture.width, m.width);
    ASSERT_EQ(game.picture.width, m.width);
    ASSERT_FALSE(title.glyphs.empty());
    ASSERT_FALSE(game.glyphs.empty());
    const std::uint32_t green = game.picture.palette[2];
    const std::uint32_t cyan = game.picture.palette[3];

    for (auto [cols, rows] : {std::pair{200, 60}, std::pair{80, 25}, std::pair{123, 41}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        half_block_screen screen;
        screen.resize(cols, rows);
        mini_terminal t(cols, rows);
        std::string out;
        screen.draw(title.as_frame(), out);
        t.feed(out);
        const picture_layout l = screen.layout();
        ASSERT_TRUE(l.fits);
        expect_shows(t, l, title.without_text);
        // The menu, the credits and the version in characters; the menu's keys, marked by
        // the underscores drawn under them, underlined.
        const int menu = row_with(t, "Demo Play Quit");
        ASSERT_GE(menu, 0) << t.all_text();
        EXPECT_EQ(t.all_text().find('_'), std::string::npos) << t.all_text();
        for (const placed_word& w : words_of(t, menu)) {
            EXPECT_TRUE(t.underlined[t.at(menu, w.col)]) << w.text;
            EXPECT_FALSE(t.underlined[t.at(menu, w.col + 1)]) << w.text;
        }
        const int credits = row_with(t, "Steer the worm, eat, find the stairs down");
        EXPECT_GE(credits, menu + 1);
        EXPECT_GT(row_with(t, "A free game under the MIT licence"), credits);
        int version = -1;
        for (int r = credits + 1; r < rows && version < 0; ++r)
            if (t.row_text(r).rfind("v1.", 0) == 0) version = r;
        EXPECT_GT(version, credits);

        // The game over the title: only the cells that change are sent.
        const mini_terminal before = t;
        out.clear();
        t.cells_written = 0;
        screen.draw(game.as_frame(), out);
        t.feed(out);
        expect_shows(t, l, game.without_text);
        int changed = 0;
        for (std::size_t i = 0; i < t.chars.size(); ++i)
            changed += t.top[i] != before.top[i] || t.bottom[i] != before.bottom[i] ||
                       t.chars[i] != before.chars[i] || t.ink[i] != before.ink[i];
        EXPECT_GT(changed, 0);
        EXPECT_EQ(t.cells_written, changed);

        // The status line in the top rows, its words in the order the picture has them,
        // apart, the labels green and the numbers and the level's name cyan.
        const int status = row_with(t, "Score:");
        ASSERT_GE(status, l.top);
        EXPECT_LT(status, l.top + std::max(2, l.rows * 14 / 200 + 1));
        const std::vector<placed_word> w = words_of(t, status);
        std::string read;
        for (const placed_word& x : w) read += x.text + " ";
        EXPECT_EQ(read.substr(0, 7), "Score: ");
        EXPECT_NE(read.find(" Len: "), std::string::npos) << read;
        EXPECT_NE(read.find(" Lev: 1 Meadow "), std::string::npos) << read;
        for (const placed_word& x : w) {
            const bool label = x.text.back() == ':';
            EXPECT_EQ(t.ink[t.at(status, x.col)], label ? green : cyan) << x.text;
        }

        // The same picture again sends nothing.
        out.clear();
        screen.draw(game.as_frame(), out);
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfBlocks,
                         ::testing::Values(mode_case{"cga", "/C", 320}, mode_case{"ega", "/E", 640},
                                           mode_case{"vga", "/V", 320}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HalfBlocksResize, RedrawsWholeAtTheNewSizeAndExplainsATooSmallTerminal) {
    const screen_shot game = program_screen("/V", 4000, {{1500, 'P'}});
    half_block_screen screen;
    screen.resize(200, 60);
    std::string out;
    screen.draw(game.as_frame(), out);

    // The terminal after a resize shows nothing that can be trusted: the redraw is whole.
    for (auto [cols, rows] : {std::pair{120, 40}, std::pair{200, 60}}) {
        screen.resize(cols, rows);
        mini_terminal t(cols, rows);
        out.clear();
        screen.redraw(out);
        t.feed(out);
        ASSERT_TRUE(screen.layout().fits);
        expect_shows(t, screen.layout(), game.without_text);
        EXPECT_EQ(t.cells_written, screen.layout().cols * screen.layout().rows);
    }

    screen.resize(70, 20);
    mini_terminal small(70, 20);
    small.notice = true;
    out.clear();
    screen.redraw(out);
    small.feed(out);
    EXPECT_FALSE(screen.layout().fits);
    // The notice, in the terminal's own characters, and no picture.
    std::string notice =
        "Zarpel needs a terminal of at least 80 x 25 characters; this one is 70 x 20.";
    std::erase(notice, ' ');
    EXPECT_EQ(small.text, notice);
    EXPECT_EQ(small.blocks_written, 0);
    // Back to a size that fits: the picture again, whole.
    screen.resize(80, 25);
    mini_terminal back(80, 25);
    out.clear();
    screen.redraw(out);
    back.feed(out);
    expect_shows(back, screen.layout(), game.without_text);
}

}  // namespace
}  // namespace zarpel
