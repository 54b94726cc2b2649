// The terminal host's picture and keys: the half blocks read back by a small terminal of the
// test's own against the headless machine's pictures scaled down, only changed cells sent,
// a resize, a terminal too small; terminal key sequences against the desktop's key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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
    std::string text;  // printable characters other than the picture's
    int cells_written = 0;
    int blocks_written = 0;  // cells of two colours
    int row = 0;
    int col = 0;
    std::uint32_t fg = BLANK;
    std::uint32_t bg = BLANK;

    mini_terminal(int c, int r)
        : cols(c), rows(r), top(std::size_t(c) * r, BLANK), bottom(std::size_t(c) * r, BLANK) {}

    void put(std::uint32_t t, std::uint32_t b) {
        ASSERT_TRUE(row >= 0 && row < rows && col >= 0 && col < cols) << row << "," << col;
        top[std::size_t(row) * cols + col] = t;
        bottom[std::size_t(row) * cols + col] = b;
        ++cells_written;
        if (col < cols - 1) ++col;
    }

    void sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p[i] == 0) {
                fg = bg = BLANK;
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
            } else {
                text += s[i];
                if (col < cols - 1) ++col;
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

// The whole program on the headless machine up to ms, with the keys given; the picture then.
host::picture program_picture(const char* mode_switch, std::uint64_t ms,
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
    host::picture p = s.machine.last_picture();
    reset_program();
    return p;
}

// Every cell of the layout holds the reference's two pixels; everything around it is blank.
void expect_shows(const mini_terminal& t, const picture_layout& l, const host::picture& p) {
    const std::vector<std::uint32_t> ref = reference(p, l.cols, l.rows * 2);
    int wrong = 0;
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c) {
            const std::size_t at = std::size_t(r) * t.cols + c;
            const bool inside =
                r >= l.top && r < l.top + l.rows && c >= l.left && c < l.left + l.cols;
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

TEST_P(HalfBlocks, TitleAndGameAreTheHeadlessPicturesScaledDown) {
    const mode_case& m = GetParam();
    const host::picture title = program_picture(m.mode_switch, 1500);
    const host::picture game = program_picture(m.mode_switch, 4000, {{1500, 'P'}});
    ASSERT_EQ(title.width, m.width);
    ASSERT_EQ(game.width, m.width);

    for (auto [cols, rows] : {std::pair{200, 60}, std::pair{80, 25}, std::pair{123, 41}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        half_block_screen screen;
        screen.resize(cols, rows);
        mini_terminal t(cols, rows);
        std::string out;
        screen.draw(as_frame(title), out);
        t.feed(out);
        const picture_layout l = screen.layout();
        ASSERT_TRUE(l.fits);
        expect_shows(t, l, title);

        // The game over the title: only the cells whose colours differ are sent.
        const auto before = reference(title, l.cols, l.rows * 2);
        const auto after = reference(game, l.cols, l.rows * 2);
        int differ = 0;
        for (std::size_t i = 0; i < before.size(); i += 1) {
            const std::size_t r = i / std::size_t(l.cols);
            if (r % 2 == 1) continue;
            if (before[i] != after[i] ||
                before[i + std::size_t(l.cols)] != after[i + std::size_t(l.cols)])
                ++differ;
        }
        ASSERT_GT(differ, 0);
        out.clear();
        t.cells_written = 0;
        screen.draw(as_frame(game), out);
        t.feed(out);
        expect_shows(t, l, game);
        EXPECT_EQ(t.cells_written, differ);

        // The same picture again sends nothing.
        out.clear();
        screen.draw(as_frame(game), out);
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HalfBlocks,
                         ::testing::Values(mode_case{"cga", "/C", 320}, mode_case{"ega", "/E", 640},
                                           mode_case{"vga", "/V", 320}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(HalfBlocksResize, RedrawsWholeAtTheNewSizeAndExplainsATooSmallTerminal) {
    const host::picture game = program_picture("/V", 4000, {{1500, 'P'}});
    half_block_screen screen;
    screen.resize(200, 60);
    std::string out;
    screen.draw(as_frame(game), out);

    // The terminal after a resize shows nothing that can be trusted: the redraw is whole.
    for (auto [cols, rows] : {std::pair{120, 40}, std::pair{200, 60}}) {
        screen.resize(cols, rows);
        mini_terminal t(cols, rows);
        out.clear();
        screen.redraw(out);
        t.feed(out);
        ASSERT_TRUE(screen.layout().fits);
        expect_shows(t, screen.layout(), game);
        EXPECT_EQ(t.cells_written, screen.layout().cols * screen.layout().rows);
    }

    screen.resize(70, 20);
    mini_terminal small(70, 20);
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
    expect_shows(back, screen.layout(), game);
}

}  // namespace
}  // namespace zarpel
