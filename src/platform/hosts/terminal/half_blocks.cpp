#include "platform/hosts/terminal/half_blocks.h"

#include <algorithm>
#include <cstdio>

namespace zarpel::host::term {

namespace {

constexpr std::uint32_t UNKNOWN = 0xFF000000u;  // no colour: the cell is drawn whatever it holds

void append_colour(std::string& out, int layer, std::uint32_t rgb) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%d;2;%u;%u;%u", layer, (rgb >> 16) & 0xFFu,
                                (rgb >> 8) & 0xFFu, rgb & 0xFFu);
    out.append(buf, static_cast<std::size_t>(n));
}

void move_to(std::string& out, int row, int col) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

int min_rows(int height) {
    return (height + 7) / 8;
}

picture_layout fit_picture(int width, int height, int term_cols, int term_rows) {
    picture_layout l;
    if (width <= 0 || height <= 0) return l;
    // A character cell is about twice as high as wide, so a half block is square; 4:3
    // is then 8 columns to every 3 rows.
    int rows = std::min(term_rows, height / 2);
    int cols = rows * 8 / 3;
    if (cols > term_cols) {
        cols = term_cols;
        rows = cols * 3 / 8;
    }
    cols = std::max(cols, MIN_COLS);
    rows = std::max(rows, min_rows(height));
    l.cols = cols;
    l.rows = rows;
    l.fits = cols <= term_cols && rows <= term_rows;
    if (l.fits) {
        l.left = (term_cols - cols) / 2;
        l.top = (term_rows - rows) / 2;
    }
    return l;
}

std::vector<std::uint32_t> downscale(const frame& f, int out_w, int out_h) {
    std::vector<std::uint32_t> out(std::size_t(out_w) * std::size_t(out_h), 0);
    if (f.width <= 0 || f.height <= 0 || f.pixels == nullptr) return out;
    auto colour = [&](std::uint8_t i) -> std::uint32_t {
        return f.palette != nullptr && i < f.colors ? f.palette[i] & 0xFFFFFFu : 0u;
    };
    for (int oy = 0; oy < out_h; ++oy) {
        const int y0 = oy * f.height / out_h;
        const int y1 = std::max(y0 + 1, (oy + 1) * f.height / out_h);
        for (int ox = 0; ox < out_w; ++ox) {
            const int x0 = ox * f.width / out_w;
            const int x1 = std::max(x0 + 1, (ox + 1) * f.width / out_w);
            std::uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = f.pixels + std::size_t(y) * std::size_t(f.width);
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t c = colour(row[x]);
                    r += c >> 16;
                    g += (c >> 8) & 0xFFu;
                    b += c & 0xFFu;
                    ++n;
                }
            }
            // Rounded to the nearest, so that a box of one colour keeps it exactly.
            out[std::size_t(oy) * std::size_t(out_w) + std::size_t(ox)] =
                ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
        }
    }
    return out;
}

void half_block_screen::resize(int term_cols, int term_rows) {
    term_cols_ = std::max(term_cols, 1);
    term_rows_ = std::max(term_rows, 1);
    whole_ = true;
}

void half_block_screen::draw(const frame& f, std::string& out) {
    width_ = f.width;
    height_ = f.height;
    pixels_.assign(f.pixels, f.pixels + std::size_t(f.width) * std::size_t(f.height));
    palette_.assign(f.palette, f.palette + f.colors);
    draw_kept(out);
}

void half_block_screen::redraw(std::string& out) {
    whole_ = true;
    if (width_ > 0) draw_kept(out);
}

void half_block_screen::draw_kept(std::string& out) {
    const picture_layout l = fit_picture(width_, height_, term_cols_, term_rows_);
    if (whole_ || l.cols != layout_.cols || l.rows != layout_.rows || l.left != layout_.left ||
        l.top != layout_.top || l.fits != layout_.fits) {
        out += "\x1b[0m\x1b[2J";
        shown_.assign(std::size_t(l.cols) * std::size_t(l.rows), cell{UNKNOWN, UNKNOWN});
        layout_ = l;
        whole_ = false;
        if (!l.fits) {
            char buf[160];
            const int n = std::snprintf(buf, sizeof buf,
                                        "\x1b[1;1HZarpel needs a terminal of at least %d x %d "
                                        "characters; this one is %d x %d.",
                                        l.cols, l.rows, term_cols_, term_rows_);
            out.append(buf, static_cast<std::size_t>(n));
            return;
        }
    }
    if (!l.fits) return;

    const frame f{pixels_.data(), width_, height_, palette_.data(),
                  static_cast<int>(palette_.size())};
    const std::vector<std::uint32_t> px = downscale(f, l.cols, l.rows * 2);
    // What the terminal's cursor and colours are, as far as this draw knows.
    int at_row = -1;
    int at_col = -1;
    std::uint32_t fg = UNKNOWN;
    std::uint32_t bg = UNKNOWN;
    for (int r = 0; r < l.rows; ++r) {
        for (int c = 0; c < l.cols; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(l.cols) + std::size_t(c);
            const cell want{px[std::size_t(2 * r) * std::size_t(l.cols) + std::size_t(c)],
                            px[std::size_t(2 * r + 1) * std::size_t(l.cols) + std::size_t(c)]};
            if (shown_[i] == want) continue;
            shown_[i] = want;
            if (at_row != r || at_col != c) move_to(out, l.top + r, l.left + c);
            // A cell of one colour is a space on that background.
            const bool plain = want.top == want.bottom;
            const bool set_fg = !plain && fg != want.top;
            const bool set_bg = bg != want.bottom;
            if (set_fg || set_bg) {
                out += "\x1b[";
                if (set_fg) append_colour(out, 38, want.top);
                if (set_fg && set_bg) out += ';';
                if (set_bg) append_colour(out, 48, want.bottom);
                out += 'm';
                if (set_fg) fg = want.top;
                if (set_bg) bg = want.bottom;
            }
            out += plain ? " " : "\u2580";
            at_row = r;
            // At the terminal's last column the cursor stays put (autowrap is off).
            at_col = l.left + c + 1 < term_cols_ ? c + 1 : -1;
        }
    }
}

}  // namespace zarpel::host::term
