// The terminal's pixel pictures: sixel and kitty encodings decoded back by the test's own
// readers, a changed picture sending only the cells that changed, the terminal's answers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/terminal/pixel_pictures.h"

namespace zarpel::host::term {
namespace {

// Rounds an 8-bit channel to the nearest percent: 255 gives (25500+127)/255 = 100, 0xAA (170)
// gives 17127/255 = 67, 0x55 (85) gives 8627/255 = 33.
int percent(std::uint32_t c) {
    return static_cast<int>((c * 100 + 127) / 255);
}
// A colour as sixel carries it: each channel in percent.
std::uint32_t in_percent(std::uint32_t rgb) {
    // Each percent goes back into the byte its channel came from, so 0xFF0000 becomes 0x640000 and
    // 0xAAAAAA becomes 0x434343.
    return std::uint32_t(percent(rgb >> 16)) << 16 | std::uint32_t(percent((rgb >> 8) & 255)) << 8 |
           std::uint32_t(percent(rgb & 255));
}

// A screen of pixels that sixel images are drawn on at the cursor's cell; pixels hold
// colours in percent, UNSET where nothing was drawn.
struct sixel_canvas {
    // Its top byte is set, which no percent-packed colour has (the largest is 0x646464), so an
    // undrawn pixel never equals a drawn one.
    static constexpr std::uint32_t UNSET = 0xFF000000u;
    int cols, rows, cell_w, cell_h;
    std::vector<std::uint32_t> px;
    int row = 0, col = 0;
    int images = 0;
    // Taken from the image's raster attributes; image() checks every painted pixel against them.
    int last_w = 0, last_h = 0;  // the raster size the last image declared

    // The canvas covers the whole screen in pixels: cols*cell_w wide by rows*cell_h high, all
    // UNSET at first.
    sixel_canvas(int c, int r, int cw, int ch)
        : cols(c),
          rows(r),
          cell_w(cw),
          cell_h(ch),
          px(std::size_t(c * cw) * std::size_t(r * ch), UNSET) {}
    // Row-major, with a stride of the screen's pixel width.
    std::uint32_t at(int x, int y) const {
        return px[std::size_t(y) * std::size_t(cols * cell_w) + std::size_t(x)];
    }

    // Reads decimal digits from position i and leaves i on the first non-digit; with no digit it
    // returns 0 and leaves i unchanged.
    static int number(const std::string& s, std::size_t& i) {
        int v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            v = v * 10 + (s[i++] - '0');
        return v;
    }

    // Only cursor and clear sequences and sixel images are accepted; any other byte at the start
    // of a piece fails the test and stops the parsing.
    void feed(const std::string& s) {
        for (std::size_t i = 0; i < s.size();) {
            ASSERT_EQ(s[i], '\x1b') << "at " << i;
            // Parameters separated by ';' are collected, and the byte after them picks the action;
            // finals other than H and J are skipped.
            if (s[i + 1] == '[') {
                std::size_t j = i + 2;
                std::vector<int> p;
                while (j < s.size() &&
                       (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) {
                    p.push_back(number(s, j));
                    if (s[j] == ';') ++j;
                }
                const char f = s[j];
                i = j + 1;
                if (f == 'H') {
                    // The 1-based row and column become 0-based, so "\x1b[3;5H" puts the next
                    // image at row 2, column 4.
                    row = p[0] - 1;
                    col = p[1] - 1;
                } else if (f == 'J') {
                    // Any J clears the whole canvas, whatever its parameter.
                    std::fill(px.begin(), px.end(), UNSET);
                }
                continue;
            }
            // An image must begin with exactly these 8 bytes; its body runs up to the next
            // "\x1b\\" and is handed to image().
            ASSERT_EQ(s.compare(i, 8, "\x1bP0;1;0q"), 0);
            const std::size_t end = s.find("\x1b\\", i);
            ASSERT_NE(end, std::string::npos);
            image(s.substr(i + 8, end - i - 8));
            i = end + 2;
        }
    }

    // The image is drawn with its top-left at the cursor's cell; registers start black and nothing
    // is painted until a colour is selected.
    void image(const std::string& d) {
        ++images;
        std::vector<std::uint32_t> reg(256, 0);
        std::uint32_t colour = 0;
        const int x0 = col * cell_w;
        int x = 0;
        int band = 0;
        const int width = cols * cell_w;
        const int height = rows * cell_h;
        for (std::size_t i = 0; i < d.size();) {
            const char c = d[i];
            // The raster attributes hold four numbers; only the third and fourth, width and
            // height, are kept.
            if (c == '"') {
                ++i;
                std::vector<int> p;
                for (int k = 0; k < 4; ++k) {
                    p.push_back(number(d, i));
                    if (k < 3) {
                        ASSERT_EQ(d[i++], ';');
                    }
                }
                last_w = p[2];
                last_h = p[3];
            } else if (c == '#') {
                ++i;
                const int n = number(d, i);
                if (i < d.size() && d[i] == ';') {
                    ++i;
                    ASSERT_EQ(number(d, i), 2);
                    int v[3];
                    for (int& k : v) {
                        ASSERT_EQ(d[i++], ';');
                        k = number(d, i);
                    }
                    reg[std::size_t(n)] =
                        std::uint32_t(v[0]) << 16 | std::uint32_t(v[1]) << 8 | std::uint32_t(v[2]);
                } else {
                    colour = reg[std::size_t(n)];
                }
            } else if (c == '$') {
                ++i;
                x = 0;
            } else if (c == '-') {
                ++i;
                x = 0;
                ++band;
            } else {
                int count = 1;
                if (c == '!') {
                    ++i;
                    count = number(d, i);
                }
                const int bits = d[i++] - 63;
                ASSERT_TRUE(bits >= 0 && bits < 64);
                // x advances for every column, painted or not, so blank columns keep later pixels
                // in place.
                for (int k = 0; k < count; ++k, ++x)
                    for (int r = 0; r < 6; ++r) {
                        // Only set bits paint; clear bits leave what an earlier colour pass over
                        // the band drew.
                        if ((bits & (1 << r)) == 0) continue;
                        const int yy = row * cell_h + band * 6 + r;
                        // Each painted pixel must lie inside the declared raster and on the
                        // screen.
                        ASSERT_LT(x, last_w);
                        ASSERT_LT(band * 6 + r, last_h);
                        ASSERT_TRUE(x0 + x < width && yy < height);
                        px[std::size_t(yy) * std::size_t(width) + std::size_t(x0 + x)] = colour;
                    }
            }
        }
    }
};

// Seven distinct colours, so the tests' indices taken modulo 7 always change a pixel's colour when
// they change.
std::vector<std::uint32_t> test_palette() {
    return {0x000000, 0xFF0000, 0x00AA00, 0x5555FF, 0xFFFF55, 0xAAAAAA, 0x123456};
}

TEST(Sixel, DecodesBackToThePicture) {
    const std::vector<std::uint32_t> pal = test_palette();
    // 7 x 13: neither side a multiple of six, runs long enough to be repeated.
    const int w = 7, h = 13;
    // Rows 0 to 3 are all index 1, which gives runs long enough for repeats; the rest follow
    // (x*3+y)%7.
    std::vector<std::uint8_t> px(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y * w + x)] = static_cast<std::uint8_t>(y < 4 ? 1 : (x * 3 + y) % 7);
    // One cell exactly the picture's size, so the image lands at pixel 0,0.
    sixel_canvas c(1, 1, w, h);
    c.feed(encode_sixel(px.data(), w, h, pal.data(), 7, 256));
    EXPECT_EQ(c.last_w, w);
    EXPECT_EQ(c.last_h, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(c.at(x, y), in_percent(pal[px[std::size_t(y * w + x)]])) << x << "," << y;
}

// With two registers, black and white, three uses each, are kept; 0xF0F0F0 is drawn as white
// (0x646464 in percent) and 0x101010 as black.
TEST(Sixel, FewerRegistersGiveTheNearestOfTheMostUsedColours) {
    const std::vector<std::uint32_t> pal = {0x000000, 0xFFFFFF, 0xF0F0F0, 0x101010};
    // Mostly black and white; one pixel near white and one near black.
    std::vector<std::uint8_t> px = {0, 0, 0, 1, 1, 1, 2, 3};
    sixel_canvas c(1, 1, 8, 1);
    c.feed(encode_sixel(px.data(), 8, 1, pal.data(), 4, 2));
    const std::uint32_t want[] = {0, 0, 0, 0x646464, 0x646464, 0x646464, 0x646464, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(x, 0), want[x]) << x;
}

// The frame points into px and pal, so both vectors must outlive it.
frame make_frame(const std::vector<std::uint8_t>& px, int w, int h,
                 const std::vector<std::uint32_t>& pal) {
    return frame{px.data(), w, h, pal.data(), static_cast<int>(pal.size())};
}

TEST(SixelScreen, SendsTheWholePictureThenOnlyTheCellsThatChanged) {
    const std::vector<std::uint32_t> pal = test_palette();
    const int w = 320, h = 200;
    std::vector<std::uint8_t> px(std::size_t(w * h));
    std::mt19937 rng(7);
    for (auto& p : px) p = static_cast<std::uint8_t>(rng() % 7);
    pixel_screen screen(picture_kind::sixel, 256);
    // 50 x 30 cells of 10 x 12 pixels is a 500 x 360 pixel screen for the 320 x 200 picture.
    const int cols = 50, rows = 30, cw = 10, ch = 12;
    screen.resize(cols, rows, cw, ch);
    sixel_canvas c(cols, rows, cw, ch);
    std::string out;
    screen.draw(make_frame(px, w, h, pal), out);
    c.feed(out);
    const pixel_layout l = screen.layout();
    ASSERT_TRUE(l.fits);
    EXPECT_LE(l.top + l.rows, rows - 1);  // the last row stays free

    // The source is scaled to the laid-out size and compared pixel by pixel at the layout's
    // offset; only the first four mismatches are reported, but all are counted.
    auto expect_picture = [&] {
        const std::vector<std::uint8_t> want =
            scale_indexed(make_frame(px, w, h, pal), l.width, l.height, 0, 0, l.width, l.height);
        int wrong = 0;
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                if (c.at(l.left * cw + x, l.top * ch + y) !=
                        in_percent(pal[want[std::size_t(y * l.width + x)]]) &&
                    ++wrong < 5)
                    ADD_FAILURE() << x << "," << y;
        EXPECT_EQ(wrong, 0);
    };
    expect_picture();
    // The first draw's size is the yardstick for the partial updates below.
    const std::size_t whole = out.size();

    // One source pixel changes: one image of a cell or two around it, one row of cells.
    auto change = [&](int x, int y) {
        // Stepping the index by one, modulo 7, always gives a different palette colour.
        std::uint8_t& p = px[std::size_t(y * w + x)];
        p = static_cast<std::uint8_t>((p + 1) % 7);
    };
    change(200, 100);
    out.clear();
    // The canvas keeps its earlier drawing, as a terminal does; only the image count is reset so
    // it counts this draw alone.
    c.images = 0;
    screen.draw(make_frame(px, w, h, pal), out);
    c.feed(out);
    expect_picture();
    EXPECT_EQ(c.images, 1);
    // A single changed source pixel may straddle two cells across but only one cell down.
    EXPECT_LE(c.last_w, 2 * cw);
    EXPECT_LE(c.last_h, ch);
    EXPECT_LT(out.size() * 20, whole);

    // Two far apart, as a worm's head and tail: two small images, not the box around both.
    change(5, 190);
    // Opposite corners of the source, so one bounding image would cover nearly the whole picture.
    change(310, 3);
    out.clear();
    c.images = 0;
    screen.draw(make_frame(px, w, h, pal), out);
    c.feed(out);
    expect_picture();
    EXPECT_EQ(c.images, 2);
    EXPECT_LT(out.size() * 10, whole);

    // Drawing an unchanged frame sends nothing.
    out.clear();
    screen.draw(make_frame(px, w, h, pal), out);
    EXPECT_EQ(out, "");
}

// Standard base64 alphabet: six bits are added per character and a byte is emitted whenever eight
// are gathered; '=' ends the input.
std::vector<unsigned char> unbase64(const std::string& s) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::vector<unsigned char> out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        if (c == '=') break;
        const int v = value(c);
        EXPECT_GE(v, 0) << c;
        acc = acc << 6 | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // The cast keeps only the low 8 bits, so bits left higher up in acc do no harm.
            out.push_back(static_cast<unsigned char>(acc >> bits));
        }
    }
    return out;
}

TEST(Kitty, DecodesBackToThePictureInChunks) {
    const std::vector<std::uint32_t> pal = test_palette();
    const int w = 128, h = 96;  // noise: more than one chunk even compressed
    std::vector<std::uint8_t> px(std::size_t(w * h));
    std::mt19937 rng(3);
    for (auto& p : px) p = static_cast<std::uint8_t>(rng() % 7);
    const std::string out = encode_kitty(make_frame(px, w, h, pal), 40, 15);

    std::string payload;
    std::string first_keys;
    int chunks = 0;
    bool more = true;
    // Each chunk is "\x1b_G", keys, ';', payload, "\x1b\\"; m=1 among the keys announces another
    // chunk, and the last one lacks it.
    for (std::size_t i = 0; i < out.size();) {
        ASSERT_TRUE(more) << "a chunk after the last";
        ASSERT_EQ(out.compare(i, 3, "\x1b_G"), 0);
        const std::size_t semi = out.find(';', i);
        const std::size_t end = out.find("\x1b\\", i);
        ASSERT_LT(semi, end);
        const std::string keys = out.substr(i + 3, semi - i - 3);
        if (chunks == 0) first_keys = keys;
        more = keys.find("m=1") != std::string::npos;
        EXPECT_LE(end - semi - 1, 4096u);
        payload += out.substr(semi + 1, end - semi - 1);
        ++chunks;
        i = end + 2;
    }
    EXPECT_FALSE(more);
    EXPECT_GT(chunks, 1);
    // Wrapping the keys in commas makes each key match whole, so "s=128" cannot match inside a
    // longer value.
    for (const char* key : {"a=T", "f=24", "o=z", "s=128", "v=96", "c=40", "r=15", "C=1", "q=2"})
        EXPECT_NE(("," + first_keys + ",").find(std::string(",") + key + ","), std::string::npos)
            << key << " in " << first_keys;

    const std::vector<unsigned char> packed = unbase64(payload);
    // The spare 16 bytes let an over-long stream show up as a wrong size rather than a buffer
    // error.
    std::vector<unsigned char> rgb(std::size_t(w * h * 3) + 16);
    uLongf size = static_cast<uLongf>(rgb.size());
    ASSERT_EQ(uncompress(rgb.data(), &size, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(size, uLongf(w * h * 3));
    // The kitty data is plain 24-bit RGB, so pixels equal the palette colours with no conversion
    // to percent.
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::uint32_t got =
            std::uint32_t(rgb[3 * i]) << 16 | std::uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
        ASSERT_EQ(got, pal[px[i]]) << i;
    }
}

TEST(TerminalAnswers, TellWhatTheTerminalCanShow) {
    struct answer_case {
        const char* name;
        std::string received;
        bool complete, kitty, sixel;
        int registers, cell_w, cell_h;
        std::string other;
    };
    // The window size answer is read as height then width, so "6;13;6t" gives 6 x 13 cells; bytes
    // that are not answers end up in other, in order, and an unfinished device attributes reply
    // leaves complete false.
    const answer_case cases[] = {
        {"xterm as a VT340", "\x1b[?1;0;1024S\x1b[6;13;6t\x1b[?63;1;2;4;6;9;15;16;22;28;29c", true,
         false, true, 1024, 6, 13, ""},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62;c", true, true, false, 0, 10, 20, ""},
        {"kitty refuses", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;22c", true, false, false, 0, 0,
         0, ""},
        {"text only", "\x1b[?1;2c", true, false, false, 0, 0, 0, ""},
        {"attribute 4 only as a device class", "\x1b[?4;2c", true, false, false, 0, 0, 0, ""},
        {"keys typed meanwhile", "p\x1b[A\x1b[?62;4c", true, false, true, 0, 0, 0, "p\x1b[A"},
        {"not all here yet", "\x1b_Gi=31;OK\x1b\\\x1b[?62;", false, true, false, 0, 0, 0, ""},
    };
    for (const answer_case& c : cases) {
        const terminal_answers a = read_answers(c.received);
        EXPECT_EQ(a.complete, c.complete) << c.name;
        EXPECT_EQ(a.kitty, c.kitty) << c.name;
        EXPECT_EQ(a.sixel, c.sixel) << c.name;
        EXPECT_EQ(a.color_registers, c.registers) << c.name;
        EXPECT_EQ(a.cell_w, c.cell_w) << c.name;
        EXPECT_EQ(a.cell_h, c.cell_h) << c.name;
        EXPECT_EQ(a.other, c.other) << c.name;
    }
}

}  // namespace
}  // namespace zarpel::host::term
