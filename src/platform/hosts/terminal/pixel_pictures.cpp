/*
 * Turns what the terminal answers at start into a choice of picture, and turns indexed frames into
 * sixel or kitty escape sequences. pixel_screen keeps a copy of the last frame and its palette;
 * draw copies the frame, then draw_kept fits the picture to the terminal with fit_pixels and
 * either clears the screen and sends everything or sends only what changed since shown_. For kitty
 * a change resends the whole image under one id. For sixel each row of cells sends its own strip
 * of changed columns, scaled with scale_indexed and encoded with encode_sixel. resize and redraw
 * set whole_, so the next draw starts from a cleared screen.
 */
#include "platform/hosts/terminal/pixel_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace zarpel::host::term {

// The kitty query uses id 31, the id read_answers looks for in the reply. The device attributes
// question goes last, so its answer, which sets complete, follows the others.
const char TERMINAL_QUESTIONS[] =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[?1;1;0S"
    "\x1b[16t"
    "\x1b[c";

namespace {

// Splits on ';' and ignores any other non-digit, so an empty field reads as 0: "1;;4" gives {1, 0,
// 4} and "" gives {0}. The result is never empty, which read_answers relies on when it skips the
// first value. Each value is capped at 1,000,000 so that a long run of digits cannot overflow.
std::vector<int> numbers(std::string_view params) {
    std::vector<int> out;
    int v = 0;
    bool any = false;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            v = std::min(v * 10 + (c - '0'), 1'000'000);
            any = true;
        } else if (c == ';') {
            out.push_back(any ? v : 0);
            v = 0;
            any = false;
        }
    }
    out.push_back(any ? v : 0);
    return out;
}

// Rows and columns count from 0 here and from 1 in the escape, so (0, 0) becomes ESC[1;1H.
void move_to(std::string& out, int row, int col) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out.append(buf, static_cast<std::size_t>(n));
}

constexpr char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 with '=' padding: 4 bytes give 8 characters, the last two '='.
std::string base64(const unsigned char* data, std::size_t n) {
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t b0 = data[i];
        const std::uint32_t b1 = i + 1 < n ? data[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < n ? data[i + 2] : 0;
        const std::uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < n ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? BASE64[v & 63] : '=';
    }
    return out;
}

// Maps 0..255 to the 0..100 that sixel colours take, rounded: 255 gives 100 and 128 gives 50.
int percent(std::uint32_t c) {
    return static_cast<int>((c * 100 + 127) / 255);
}

// Squared distance over the three 8-bit channels; at most 3 * 255 * 255, well inside 32 bits.
std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
    std::uint32_t d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int x =
            static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
        d += static_cast<std::uint32_t>(x * x);
    }
    return d;
}

}  // namespace

// The caller passes everything received so far each time, so the answers are rebuilt from the
// start on every call. An incomplete sequence at the end stops the scan and is read whole on a
// later call. Bytes that are not part of a recognised answer, and any answer this code does not
// use, go to other in order.
terminal_answers read_answers(std::string_view s) {
    terminal_answers a;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\x1b' || i + 1 >= s.size()) {
            a.other += s[i++];
            continue;
        }
        if (s[i + 1] == '_') {
            const std::size_t end = s.find("\x1b\\", i + 2);
            // Stopping here drops this sequence and anything after it for this call only.
            if (end == std::string_view::npos) break;  // not all here yet
            const std::string_view body = s.substr(i + 2, end - i - 2);
            if (!body.empty() && body[0] == 'G' && body.find("i=31") != std::string_view::npos &&
                body.find(";OK") != std::string_view::npos)
                a.kitty = true;
            i = end + 2;
            continue;
        }
        if (s[i + 1] != '[') {
            a.other += s[i++];
            continue;
        }
        std::size_t j = i + 2;
        while (j < s.size() && (s[j] == '?' || s[j] == ';' || (s[j] >= '0' && s[j] <= '9'))) ++j;
        // The final character has not arrived; the next call sees it.
        if (j >= s.size()) break;
        const std::string_view params = s.substr(i + 2, j - i - 2);
        const bool asked = !params.empty() && params[0] == '?';
        const std::vector<int> p = numbers(asked ? params.substr(1) : params);
        const char final = s[j];
        if (asked && final == 'c') {
            a.complete = true;
            // The first number is the device's class and the rest are its features; numbers never
            // returns an empty list, so begin() + 1 stays in range.
            a.sixel = std::find(p.begin() + 1, p.end(), 4) != p.end();
        } else if (asked && final == 'S' && p.size() >= 3 && p[0] == 1 && p[1] == 0) {
            a.color_registers = p[2];
        } else if (!asked && final == 't' && p.size() >= 3 && p[0] == 6) {
            a.cell_h = p[1];
            a.cell_w = p[2];
        } else {
            a.other.append(s.substr(i, j + 1 - i));
        }
        i = j + 1;
    }
    return a;
}

// Output pixel x of the scaled picture takes source pixel (x0 + x) * width / out_w, clamped to the
// last one; scaling 320 up to 640, image column 5 shows source column 2. With no pixels or a
// non-positive size the part is all colour 0.
std::vector<std::uint8_t> scale_indexed(const frame& f, int out_w, int out_h, int x0, int y0, int w,
                                        int h) {
    std::vector<std::uint8_t> out(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)), 0);
    if (f.pixels == nullptr || out_w <= 0 || out_h <= 0) return out;
    std::vector<int> source_x(std::size_t(std::max(w, 0)));
    for (int x = 0; x < w; ++x)
        source_x[std::size_t(x)] =
            std::min(f.width - 1, static_cast<int>((long long)(x0 + x) * f.width / out_w));
    for (int y = 0; y < h; ++y) {
        const int sy =
            std::min(f.height - 1, static_cast<int>((long long)(y0 + y) * f.height / out_h));
        const std::uint8_t* row = f.pixels + std::size_t(sy) * std::size_t(f.width);
        std::uint8_t* dst = out.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) dst[x] = row[source_x[std::size_t(x)]];
    }
    return out;
}

// Colours are ranked by how many pixels use them, ties kept in index order. The first kept take
// registers 0.. in that order; each colour past them takes the register of the nearest kept
// colour, the earlier one on a tie.
std::string encode_sixel(const std::uint8_t* pixels, int w, int h, const std::uint32_t* palette,
                         int colors, int registers) {
    // A count the terminal did not report is taken as 256.
    if (registers <= 0) registers = 256;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<std::size_t> count(256, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[pixels[i]];
    std::vector<int> used;
    for (int c = 0; c < 256; ++c)
        if (count[std::size_t(c)] > 0) used.push_back(c);
    std::stable_sort(used.begin(), used.end(),
                     [&](int a, int b) { return count[std::size_t(a)] > count[std::size_t(b)]; });
    // A pixel index at or past the palette's size is drawn black.
    auto rgb = [&](int c) { return c < colors ? palette[c] & 0xFFFFFFu : 0u; };
    const std::size_t kept = std::min(used.size(), std::size_t(registers));
    std::vector<int> reg(256, 0);
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (k < kept) {
            reg[std::size_t(used[k])] = static_cast<int>(k);
            continue;
        }
        std::size_t best = 0;
        for (std::size_t m = 1; m < kept; ++m)
            if (distance(rgb(used[m]), rgb(used[k])) < distance(rgb(used[best]), rgb(used[k])))
                best = m;
        reg[std::size_t(used[k])] = static_cast<int>(best);
    }

    // The image starts with its raster size at 1:1 aspect, then one RGB percentage definition for
    // each register used.
    std::string out = "\x1bP0;1;0q";
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "\"1;1;%d;%d", w, h);
    out.append(buf, std::size_t(len));
    for (std::size_t k = 0; k < kept; ++k) {
        const std::uint32_t c = rgb(used[k]);
        len = std::snprintf(buf, sizeof buf, "#%zu;2;%d;%d;%d", k, percent(c >> 16),
                            percent((c >> 8) & 0xFFu), percent(c & 0xFFu));
        out.append(buf, std::size_t(len));
    }
    std::vector<std::uint8_t> bits(std::size_t(std::max(w, 0)));
    std::vector<bool> in_band(kept);
    // Each band is six rows; for each register present in it, a row of sixel characters whose bit
    // r marks row r of the band. '$' returns to the band's start for the next colour and '-' moves
    // down to the next band.
    for (int top = 0; top < h; top += 6) {
        const int rows = std::min(6, h - top);
        std::fill(in_band.begin(), in_band.end(), false);
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < w; ++x)
                in_band[std::size_t(
                    reg[pixels[std::size_t(top + r) * std::size_t(w) + std::size_t(x)]])] = true;
        bool first = true;
        for (std::size_t k = 0; k < kept; ++k) {
            if (!in_band[k]) continue;
            if (!first) out += '$';
            first = false;
            len = std::snprintf(buf, sizeof buf, "#%zu", k);
            out.append(buf, std::size_t(len));
            int last = 0;  // past the last column with a pixel of this colour
            for (int x = 0; x < w; ++x) {
                std::uint8_t b = 0;
                for (int r = 0; r < rows; ++r)
                    if (reg[pixels[std::size_t(top + r) * std::size_t(w) + std::size_t(x)]] ==
                        static_cast<int>(k))
                        b = static_cast<std::uint8_t>(b | (1u << r));
                bits[std::size_t(x)] = b;
                if (b != 0) last = x + 1;
            }
            // Columns past the last set pixel of this colour are left out. A run of more than 3
            // equal characters uses the repeat form: five columns with bits 0b000011 become "!5B",
            // 63 + 3 being 'B'.
            for (int x = 0; x < last;) {
                int run = 1;
                while (x + run < last &&
                       bits[std::size_t(x) + std::size_t(run)] == bits[std::size_t(x)])
                    ++run;
                const char ch = static_cast<char>(63 + bits[std::size_t(x)]);
                if (run > 3) {
                    len = std::snprintf(buf, sizeof buf, "!%d", run);
                    out.append(buf, std::size_t(len));
                    out += ch;
                } else {
                    out.append(std::size_t(run), ch);
                }
                x += run;
            }
        }
        if (top + 6 < h) out += '-';
    }
    out += "\x1b\\";
    return out;
}

// Returns an empty string when zlib fails. The first chunk carries the control keys: a=T sends and
// shows, o=z marks zlib data, C=1 keeps the cursor in place, q=2 silences the terminal's replies.
// m=1 says another chunk follows. The loop runs once even for empty data, so the terminal always
// gets a complete command.
std::string encode_kitty(const frame& f, int cols, int rows) {
    const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
    std::vector<unsigned char> rgb(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = f.pixels[i] < f.colors ? f.palette[f.pixels[i]] : 0u;
        rgb[3 * i] = static_cast<unsigned char>(c >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(c >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(c);
    }
    uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<unsigned char> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 6) !=
        Z_OK)
        return {};
    const std::string data = base64(packed.data(), packed_size);
    // A multiple of 4, so each chunk holds whole base64 groups.
    constexpr std::size_t CHUNK = 4096;
    std::string out;
    char head[160];
    for (std::size_t at = 0; at < data.size() || at == 0; at += CHUNK) {
        const bool more = at + CHUNK < data.size();
        int len = 0;
        if (at == 0)
            len = std::snprintf(head, sizeof head,
                                "\x1b_Ga=T,f=24,o=z,s=%d,v=%d,i=%d,p=1,c=%d,r=%d,C=1,q=2,m=%d;",
                                f.width, f.height, KITTY_IMAGE, cols, rows, more ? 1 : 0);
        else
            len = std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more ? 1 : 0);
        out.append(head, std::size_t(len));
        out.append(data, at, CHUNK);
        out += "\x1b\\";
        if (data.empty()) break;
    }
    return out;
}

// Example: 80 x 24 cells of 10 x 20 pixels leave 800 x 460; width is min(800, 613) = 613 and
// height 459, which covers 62 x 23 cells at left 9 and top 0, and fits. Non-positive sizes or a
// single row give a layout that does not fit.
pixel_layout fit_pixels(int term_cols, int term_rows, int cell_w, int cell_h) {
    pixel_layout l;
    if (term_cols <= 0 || term_rows <= 1 || cell_w <= 0 || cell_h <= 0) return l;
    const int area_w = term_cols * cell_w;
    const int area_h = (term_rows - 1) * cell_h;
    l.width = std::min(area_w, area_h * 4 / 3);
    l.height = l.width * 3 / 4;
    l.cols = (l.width + cell_w - 1) / cell_w;
    l.rows = (l.height + cell_h - 1) / cell_h;
    l.left = (term_cols - l.cols) / 2;
    l.top = (term_rows - 1 - l.rows) / 2;
    // Smaller than the 320-pixel modes would lose whole rows and columns of the maze.
    l.fits = l.width >= 320 && l.height >= 200;
    return l;
}

// A cell size of 0 (not told) keeps the one known before.
void pixel_screen::resize(int term_cols, int term_rows, int cell_w, int cell_h) {
    term_cols_ = std::max(term_cols, 1);
    term_rows_ = std::max(term_rows, 1);
    if (cell_w > 0 && cell_h > 0) {
        cell_w_ = cell_w;
        cell_h_ = cell_h;
    }
    whole_ = true;
}

void pixel_screen::draw(const frame& f, std::string& out) {
    const bool same_size = f.width == width_ && f.height == height_;
    width_ = f.width;
    height_ = f.height;
    pixels_.assign(f.pixels, f.pixels + std::size_t(f.width) * std::size_t(f.height));
    palette_.assign(f.palette, f.palette + f.colors);
    // A frame of another size cannot be compared with shown_, so it is drawn whole.
    draw_kept(out, whole_ || !same_size);
}

void pixel_screen::redraw(std::string& out) {
    whole_ = true;
    // Before the first frame there is nothing to draw.
    if (width_ > 0) draw_kept(out, true);
}

void pixel_screen::draw_kept(std::string& out, bool whole) {
    const pixel_layout l = fit_pixels(term_cols_, term_rows_, cell_w_, cell_h_);
    if (whole) {
        out += "\x1b[0m\x1b[2J";
        layout_ = l;
        whole_ = false;
        shown_.clear();
        if (!l.fits) {
            char buf[200];
            const int n = std::snprintf(buf, sizeof buf,
                                        "\x1b[1;1HZarpel needs a terminal of at least 320 x 200 "
                                        "pixels and a row more; this one is %d x %d.",
                                        term_cols_ * cell_w_, term_rows_ * cell_h_);
            out.append(buf, static_cast<std::size_t>(n));
            return;
        }
    }
    if (!l.fits) return;
    const frame f{pixels_.data(), width_, height_, palette_.data(),
                  static_cast<int>(palette_.size())};
    if (kind_ == picture_kind::kitty) {
        // Kitty can only replace the whole image, so an unchanged frame sends nothing.
        if (!whole && shown_ == pixels_) return;
        move_to(out, l.top, l.left);
        out += encode_kitty(f, l.cols, l.rows);
        shown_ = pixels_;
        return;
    }
    // Image pixel t shows source pixel t * source / image: the image pixels of source
    // pixels a..b are ceil(a * image / source) to ceil((b + 1) * image / source) - 1.
    auto first_of = [](int a, int image, int source) {
        return static_cast<int>(((long long)a * image + source - 1) / source);
    };
    // After a size change shown_ holds pixels of a different count, so the whole picture is sent
    // again.
    const bool all = whole || shown_.size() != pixels_.size();
    // Each row of cells on its own: the columns of cells whose source pixels changed, so
    // that a worm's head and tail far apart cost two small images, not one large one.
    for (int ty0 = 0; ty0 < l.height; ty0 += cell_h_) {
        const int ty1 = std::min(l.height, ty0 + cell_h_);
        const int sy0 = static_cast<int>((long long)ty0 * height_ / l.height);
        const int sy1 =
            std::min(height_ - 1, static_cast<int>((long long)(ty1 - 1) * height_ / l.height));
        int x0 = all ? 0 : width_;
        int x1 = all ? width_ - 1 : -1;
        for (int y = sy0; !all && y <= sy1; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(width_) + std::size_t(x);
                if (pixels_[i] == shown_[i]) continue;
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
            }
        if (x1 < x0) continue;
        // Widened to whole cells, since move_to can only place the image at a cell. Example: 320
        // source columns on 613 image columns, cells 10 wide: source column 100 covers image
        // columns 192..193, widened to 190..199, cell column 19.
        const int tx0 = first_of(x0, l.width, width_) / cell_w_ * cell_w_;
        const int tx1 = std::min(
            l.width, (first_of(x1 + 1, l.width, width_) + cell_w_ - 1) / cell_w_ * cell_w_);
        if (tx1 <= tx0) continue;
        const std::vector<std::uint8_t> part =
            scale_indexed(f, l.width, l.height, tx0, ty0, tx1 - tx0, ty1 - ty0);
        move_to(out, l.top + ty0 / cell_h_, l.left + tx0 / cell_w_);
        out += encode_sixel(part.data(), tx1 - tx0, ty1 - ty0, palette_.data(),
                            static_cast<int>(palette_.size()), registers_);
    }
    shown_ = pixels_;
}

}  // namespace zarpel::host::term
