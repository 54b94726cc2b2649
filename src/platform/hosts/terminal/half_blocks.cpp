/*
 * Turns a palette-indexed frame into terminal cells that each show two picture rows as an upper
 * half block in two colours, with the frame's text glyphs lifted out of the picture and written as
 * real characters. kept_picture::assign copies a frame and blanks the pixels under its glyphs.
 * fit_picture sizes and centres the picture in the terminal. picture_cells downscales the picture
 * and places the words. half_block_screen::draw_kept compares the result with shown_, its record
 * of what the terminal holds, and writes escape sequences only for cells that differ. resize and
 * redraw set whole_, which makes the next draw clear the screen and write every cell.
 */
#include "platform/hosts/terminal/half_blocks.h"

#include <algorithm>
#include <cstdio>

namespace zarpel::host::term {

namespace {

// Colours from downscale, the palette and mean are masked to 24 bits, so they can never equal this
// value, and a cell of shown_ filled with it always differs from the wanted cell.
constexpr std::uint32_t UNKNOWN = 0xFF000000u;  // no colour: the cell is drawn whatever it holds

// Writes only the parameters "layer;2;r;g;b" of a 24-bit colour (layer 38 is foreground, 48
// background); the caller supplies the "\x1b[" before and the 'm' after.
void append_colour(std::string& out, int layer, std::uint32_t rgb) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%d;2;%u;%u;%u", layer, (rgb >> 16) & 0xFFu,
                                (rgb >> 8) & 0xFFu, rgb & 0xFFu);
    out.append(buf, static_cast<std::size_t>(n));
}

// Terminal rows and columns count from 1, so the 0-based cell position gets one added.
void move_to(std::string& out, int row, int col) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

// Rounds up so that one terminal row covers at most 8 picture rows, 4 per half block: a height of
// 200 gives 25.
int min_rows(int height) {
    return (height + 7) / 8;
}

// Example: a 320 x 200 picture in an 80 x 24 terminal gives rows = min(24, 100) = 24 and cols =
// 64, which fits, so left = 8 and top = 0.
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
    // These floors can make the picture larger than the terminal; fits then turns false and
    // draw_kept shows a message instead of the picture.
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

// Each output pixel is the average of a box of source pixels. For 200 rows into 48, output row 0
// covers rows 0 to 3 and row 1 covers 4 to 7. The max with x0 + 1 or y0 + 1 keeps each box at
// least one pixel wide when enlarging. Indices at or past colors, or a null palette, count as
// black, and an empty frame yields all black.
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

// Makes a copy that outlives the frame. text_owner gives each pixel a 1-based glyph number, 0 for
// none, and owners past glyph_count are ignored. Pixels under a glyph become index 0, the
// background that picture_cells looks for. Only glyphs owning at least one pixel are kept, in
// their order.
void kept_picture::assign(const frame& f) {
    width = f.width;
    height = f.height;
    const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
    pixels.assign(f.pixels, f.pixels + n);
    palette.assign(f.palette, f.palette + f.colors);
    glyphs.clear();
    if (f.text_owner == nullptr || f.glyph_count <= 0) return;
    std::vector<bool> shown(std::size_t(f.glyph_count), false);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t o = f.text_owner[i];
        if (o == 0 || o > f.glyph_count) continue;
        shown[o - 1u] = true;
        pixels[i] = 0;
    }
    for (int k = 0; k < f.glyph_count; ++k)
        if (shown[std::size_t(k)]) glyphs.push_back(f.glyphs[k]);
}

frame kept_picture::as_frame() const {
    return frame{pixels.data(), width, height, palette.data(), static_cast<int>(palette.size())};
}

namespace {

// glyphs runs beside text, one entry per character; a null entry marks the blank put between two
// joined words.
struct word {
    int row = 0;
    int col = 0;  // where its left end goes
    std::uint32_t fg = 0;
    std::string text;
    std::vector<const text_glyph*> glyphs;
};

// Half-open boxes: two glyphs that only touch at an edge do not overlap.
bool overlap(const text_glyph& a, const text_glyph& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

// Rounded mean per 8-bit channel: 0x10 and 0x11 give 0x11.
std::uint32_t mean(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= ((((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) + 1) / 2) << shift;
    return out;
}

}  // namespace

std::vector<term_cell> picture_cells(const kept_picture& p, const picture_layout& l) {
    // Twice the rows, so that each cell takes one picture row for its top half and the next for
    // its bottom.
    const std::vector<std::uint32_t> px = downscale(p.as_frame(), l.cols, l.rows * 2);
    std::vector<term_cell> cells(std::size_t(l.cols) * std::size_t(l.rows));
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.cols; ++c) {
            term_cell& cell = cells[std::size_t(r) * std::size_t(l.cols) + std::size_t(c)];
            cell.top = px[std::size_t(2 * r) * std::size_t(l.cols) + std::size_t(c)];
            cell.bottom = px[std::size_t(2 * r + 1) * std::size_t(l.cols) + std::size_t(c)];
        }
    if (p.glyphs.empty() || p.width <= 0 || p.height <= 0) return cells;

    // Words: characters of one string, each box right after the last; then phrases: words
    // of one string no further apart than two characters, written one blank apart around
    // their middle. A wider gap places something (the status line's labels), so words
    // that far apart go each to its own place.
    std::vector<word> words;
    std::vector<word> underscores;
    const std::uint32_t background = p.palette.empty() ? 0u : p.palette[0] & 0xFFFFFFu;
    const text_glyph* last_end = nullptr;  // the last glyph of the phrase being built
    int phrase_x0 = 0;
    // A word is a run of glyphs with the same run, y and colour, each starting where the one
    // before ends.
    for (std::size_t k = 0; k < p.glyphs.size();) {
        const text_glyph& first = p.glyphs[k];
        std::size_t e = k + 1;
        while (e < p.glyphs.size() && p.glyphs[e].run == first.run && p.glyphs[e].y == first.y &&
               p.glyphs[e].color == first.color &&
               p.glyphs[e].x == p.glyphs[e - 1].x + p.glyphs[e - 1].width)
            ++e;
        bool all_underscores = true;
        for (std::size_t i = k; i < e; ++i)
            all_underscores = all_underscores && p.glyphs[i].ch == '_';
        std::vector<word>& into = all_underscores ? underscores : words;
        const text_glyph& end = p.glyphs[e - 1];
        // The mean advance per character: 5 glyphs from x = 10 ending at x = 50 give 8.
        const int advance = (end.x + end.width - first.x) / static_cast<int>(e - k);
        // Underscore runs never join a phrase, and they reset last_end, so a word after them
        // starts a new phrase.
        const bool joins = !all_underscores && last_end != nullptr && !words.empty() &&
                           last_end->run == first.run && last_end->y == first.y &&
                           last_end->color == first.color &&
                           first.x - (last_end->x + last_end->width) <= 2 * advance;
        if (joins) {
            words.back().text += ' ';
            words.back().glyphs.push_back(nullptr);
        } else {
            word w;
            // Row from the glyph's vertical centre: y = 180, height 8, a picture 200 high and 25
            // rows give 368 * 25 / 400 = 23.
            w.row =
                std::clamp((2 * first.y + first.height) * l.rows / (2 * p.height), 0, l.rows - 1);
            w.fg = first.color < p.palette.size() ? p.palette[first.color] & 0xFFFFFFu : 0u;
            into.push_back(std::move(w));
            phrase_x0 = first.x;
        }
        word& w = into.back();
        for (std::size_t i = k; i < e; ++i) {
            w.text += static_cast<char>(p.glyphs[i].ch);
            w.glyphs.push_back(&p.glyphs[i]);
        }
        // Where its left end goes: its middle where the picture has its middle.
        const int middle = (phrase_x0 + end.x + end.width) * l.cols / (2 * p.width);
        w.col = std::clamp(middle - static_cast<int>(w.text.size()) / 2, 0, l.cols - 1);
        last_end = all_underscores ? nullptr : &end;
        k = e;
    }
    // Stable, so words at the same row and column keep the order of their glyphs.
    std::stable_sort(words.begin(), words.end(), [](const word& a, const word& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });

    auto at = [&](int r, int c) -> term_cell& {
        return cells[std::size_t(r) * std::size_t(l.cols) + std::size_t(c)];
    };
    // Columns outside the picture count as no text, so a word may touch either edge.
    auto is_text = [&](int r, int c) { return c >= 0 && c < l.cols && at(r, c).ch != 0; };
    // A word fits only with no text right before or after it, keeping words a blank apart, and
    // only over cells of plain background, so it covers no part of the picture.
    auto fits = [&](int r, int c, int n) {
        if (is_text(r, c - 1) || is_text(r, c + n)) return false;
        for (int i = c; i < c + n; ++i) {
            const term_cell& cell = at(r, i);
            if (cell.ch != 0 || cell.top != background || cell.bottom != background) return false;
        }
        return true;
    };
    // A cell that already holds a character keeps its background; otherwise the two halves are
    // averaged, since a character cell has a single background.
    auto put = [&](int r, int c, char ch, std::uint32_t fg) {
        term_cell& cell = at(r, c);
        const std::uint32_t bg = cell.ch != 0 ? cell.top : mean(cell.top, cell.bottom);
        cell = term_cell{bg, bg, fg, ch, false};
    };
    struct placed {
        const text_glyph* glyph;
        int row;
        int col;
    };
    std::vector<placed> chars;
    for (const word& w : words) {
        // Text wider than the picture is cut to its width.
        const int n = std::min(static_cast<int>(w.text.size()), l.cols);
        int col = -1;
        // Looks for room only at or right of the word's own column.
        for (int c = w.col; c + n <= l.cols && col < 0; ++c)
            if (fits(w.row, c, n)) col = c;
        // Nowhere free: over whatever is there, where it belongs.
        if (col < 0) col = std::min(w.col, l.cols - n);
        for (int i = 0; i < n; ++i) {
            const text_glyph* g = w.glyphs[std::size_t(i)];
            if (g == nullptr) continue;  // the blank between two words
            put(w.row, col + i, w.text[std::size_t(i)], w.fg);
            chars.push_back({g, w.row, col + i});
        }
    }
    // An underscore drawn over a character marks it, wherever that character went.
    for (const word& w : underscores) {
        // Each underscore glyph is matched against the characters already placed by their boxes in
        // picture space, not by cell.
        for (const text_glyph* g : w.glyphs) {
            const auto under = std::find_if(chars.begin(), chars.end(),
                                            [&](const placed& c) { return overlap(*c.glyph, *g); });
            if (under != chars.end())
                at(under->row, under->col).underline = true;
            else
                put(w.row, std::clamp(g->x * l.cols / p.width, 0, l.cols - 1), '_', w.fg);
        }
    }
    return cells;
}

// Clamped to at least 1 so that the layout maths never works with an empty terminal.
void half_block_screen::resize(int term_cols, int term_rows) {
    term_cols_ = std::max(term_cols, 1);
    term_rows_ = std::max(term_rows, 1);
    whole_ = true;
}

void half_block_screen::draw(const frame& f, std::string& out) {
    picture_.assign(f);
    draw_kept(out);
}

void half_block_screen::draw(const kept_picture& p, std::string& out) {
    picture_ = p;
    draw_kept(out);
}

// Without a kept picture (width 0) only the flag is set, and the next draw clears the screen.
void half_block_screen::redraw(std::string& out) {
    whole_ = true;
    if (picture_.width > 0) draw_kept(out);
}

// When the layout changes, or whole_ is set, the screen is cleared and shown_ is filled with
// UNKNOWN, so every cell is written. Otherwise only cells whose wanted content differs from shown_
// are sent.
void half_block_screen::draw_kept(std::string& out) {
    const picture_layout l = fit_picture(picture_.width, picture_.height, term_cols_, term_rows_);
    if (whole_ || l.cols != layout_.cols || l.rows != layout_.rows || l.left != layout_.left ||
        l.top != layout_.top || l.fits != layout_.fits) {
        out += "\x1b[0m\x1b[2J";
        shown_.assign(std::size_t(l.cols) * std::size_t(l.rows),
                      term_cell{UNKNOWN, UNKNOWN, UNKNOWN, 0, false});
        layout_ = l;
        whole_ = false;
        // whole_ is already false and layout_ is set here, so later draws with the same layout
        // return early without sending the message again.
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

    const std::vector<term_cell> want = picture_cells(picture_, l);
    // What the terminal's cursor and colours are, as far as this draw knows.
    int at_row = -1;
    int at_col = -1;
    std::uint32_t fg = UNKNOWN;
    std::uint32_t bg = UNKNOWN;
    bool underline = false;
    for (int r = 0; r < l.rows; ++r) {
        for (int c = 0; c < l.cols; ++c) {
            const std::size_t i = std::size_t(r) * std::size_t(l.cols) + std::size_t(c);
            const term_cell& cell = want[i];
            if (shown_[i] == cell) continue;
            shown_[i] = cell;
            if (at_row != r || at_col != c) move_to(out, l.top + r, l.left + c);
            // A cell of one colour is a space on that background.
            const bool plain = cell.ch == 0 && cell.top == cell.bottom;
            // A blank cell shows U+2580, the upper half block: its foreground paints the top half
            // and its background the bottom half.
            const std::uint32_t want_fg = cell.ch != 0 ? cell.fg : cell.top;
            const bool set_fg = !plain && fg != want_fg;
            const bool set_bg = bg != cell.bottom;
            const bool set_ul = underline != cell.underline;
            if (set_fg || set_bg || set_ul) {
                out += "\x1b[";
                bool first = true;
                auto sep = [&] {
                    if (!first) out += ';';
                    first = false;
                };
                if (set_ul) {
                    sep();
                    out += cell.underline ? "4" : "24";
                    underline = cell.underline;
                }
                if (set_fg) {
                    sep();
                    append_colour(out, 38, want_fg);
                    fg = want_fg;
                }
                if (set_bg) {
                    sep();
                    append_colour(out, 48, cell.bottom);
                    bg = cell.bottom;
                }
                out += 'm';
            }
            if (cell.ch != 0)
                out += cell.ch;
            else
                out += plain ? " " : "\u2580";
            at_row = r;
            // At the terminal's last column the cursor stays put (autowrap is off).
            at_col = l.left + c + 1 < term_cols_ ? c + 1 : -1;
        }
    }
    // Underline is turned off at the end so that later output is not underlined; the colours stay
    // as last set.
    if (underline) out += "\x1b[24m";
}

}  // namespace zarpel::host::term
