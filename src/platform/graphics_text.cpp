// Text: the registered stroked fonts and the 8 x 8 bitmap font, sizes and justification.

#include <algorithm>
#include <array>
#include <vector>

#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/graphics_state.h"

namespace zarpel {

constexpr bgi_font small_font_data = {"LITT", SMALL_FONT, &fontdata::small_stroked};
constexpr bgi_font complex_font_data = {"LCOM", COMPLEX_FONT, &fontdata::complex_stroked};

namespace {

constexpr int MAX_FONT = 10;
constexpr int MAX_SIZE = 10;
// A stroked font is designed for size 4; size 0 (no user scale set) means the same.
constexpr int DESIGN_SIZE = 4;

std::array<const bgi_font*, MAX_FONT + 1> g_fonts{};

const fontdata::stroke_font* current_stroked() {
    if (gfx::g.font == DEFAULT_FONT) return nullptr;
    const bgi_font* f = g_fonts[static_cast<std::size_t>(gfx::g.font)];
    return f != nullptr ? f->data : nullptr;
}

int stroke_size() {
    return gfx::g.char_size == 0 ? DESIGN_SIZE : gfx::g.char_size;
}
int bitmap_size() {
    return gfx::g.char_size == 0 ? 1 : gfx::g.char_size;
}

// v font units at size s, rounded to the nearest pixel.
long long scaled(int v, int s) {
    long long n = static_cast<long long>(v) * s * 2 + DESIGN_SIZE;
    long long d = 2LL * DESIGN_SIZE;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

bool in_font(unsigned char ch) {
    return ch >= fontdata::FIRST_CHAR && ch <= fontdata::LAST_CHAR;
}

int char_width(const fontdata::stroke_font* f, unsigned char ch) {
    if (f == nullptr) return 8 * bitmap_size();
    if (!in_font(ch)) return 0;
    return f->glyphs[ch - fontdata::FIRST_CHAR].advance * stroke_size() / DESIGN_SIZE;
}

// Where the text runs: along it (u, growing with each advance) and across it (v, from the
// baseline or the cell's top, growing downwards in horizontal text). Vertical text is
// horizontal text turned a quarter left, reading upwards.
struct placement {
    bool vertical;
    long long x, y;  // the screen point of u = 0, v = 0
    long long screen_x(long long u, long long v) const { return vertical ? x + v : x + u; }
    long long screen_y(long long u, long long v) const { return vertical ? y - u : y + v; }
};

// The number each character of the text is drawn under (gfx::state::text_owner), 0 for
// none.
using glyph_ids = std::vector<std::uint16_t>;

std::uint16_t id_of(const glyph_ids& ids, const char* text, const char* p) {
    const auto k = static_cast<std::size_t>(p - text);
    return k < ids.size() ? ids[k] : 0;
}

void draw_stroked(const fontdata::stroke_font* f, const placement& at, const char* text,
                  std::uint8_t c, const glyph_ids& ids) {
    int s = stroke_size();
    long long u = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        auto ch = static_cast<unsigned char>(*p);
        gfx::g.drawing_glyph = id_of(ids, text, p);
        if (in_font(ch)) {
            const fontdata::stroke_glyph& gl = f->glyphs[ch - fontdata::FIRST_CHAR];
            long long px = at.screen_x(u, 0);
            long long py = at.screen_y(u, 0);
            for (int i = 0; i < gl.count; ++i) {
                const fontdata::stroke_op& op = f->ops[gl.first + i];
                long long nx = at.screen_x(u + scaled(op.x, s), scaled(op.y, s));
                long long ny = at.screen_y(u + scaled(op.x, s), scaled(op.y, s));
                if (op.draw != 0) gfx::line(px, py, nx, ny, c);
                px = nx;
                py = ny;
            }
        }
        u += char_width(f, ch);
    }
    gfx::g.drawing_glyph = 0;
}

void draw_bitmap(const placement& at, const char* text, std::uint8_t c, const glyph_ids& ids) {
    int n = bitmap_size();
    long long u = 0;
    for (const char* p = text; *p != '\0'; ++p, u += 8LL * n) {
        auto ch = static_cast<unsigned char>(*p);
        gfx::g.drawing_glyph = id_of(ids, text, p);
        if (!in_font(ch)) continue;
        long long x0 = std::min(at.screen_x(u, 0), at.screen_x(u + 8LL * n - 1, 8LL * n - 1));
        long long y0 = std::min(at.screen_y(u, 0), at.screen_y(u + 8LL * n - 1, 8LL * n - 1));
        if (x0 >= gfx::g.mode.width || y0 >= gfx::g.mode.height || x0 + 8LL * n <= 0 ||
            y0 + 8LL * n <= 0)
            continue;
        const std::uint8_t* rows = fontdata::bitmap_8x8[ch - fontdata::FIRST_CHAR];
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 8; ++b) {
                if ((rows[r] & (0x80 >> b)) == 0) continue;
                for (int dv = 0; dv < n; ++dv) {
                    for (int du = 0; du < n; ++du) {
                        long long uu = u + static_cast<long long>(b) * n + du;
                        long long vv = r * n + dv;
                        gfx::plot(at.screen_x(uu, vv), at.screen_y(uu, vv), c);
                    }
                }
            }
        }
    }
    gfx::g.drawing_glyph = 0;
}

// Text this short is hard to read once a host scales the picture down; such a host may
// show it in characters of its own. Taller text stays a picture.
constexpr long long SMALL_TEXT_HEIGHT = 12;
std::uint16_t g_run = 0;

// Numbers the characters of a line of small horizontal text that reach the screen: each
// one's box from left (its first advance) along, from top down height pixels.
glyph_ids note_glyphs(const char* text, long long left, long long top, long long height,
                      const fontdata::stroke_font* f, std::uint8_t c) {
    glyph_ids ids;
    if (height > SMALL_TEXT_HEIGHT || top + height <= 0 || top >= gfx::g.mode.height) return ids;
    ++g_run;
    long long u = left;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        const int w = char_width(f, ch);
        std::uint16_t id = 0;
        if (ch != ' ' && in_font(ch) && w > 0 && u + w > 0 && u < gfx::g.mode.width) {
            id = gfx::next_glyph();
            if (id != 0) {
                host::text_glyph gl;
                gl.x = static_cast<std::int16_t>(u);
                gl.y = static_cast<std::int16_t>(top);
                gl.width = static_cast<std::int16_t>(w);
                gl.height = static_cast<std::int16_t>(height);
                gl.ch = ch;
                gl.color = c;
                gl.run = g_run;
                gfx::g.glyphs.push_back(gl);
            }
        }
        ids.push_back(id);
        u += w;
    }
    return ids;
}

}  // namespace

namespace gfx {

void default_text_state() {
    g.font = DEFAULT_FONT;
    g.direction = HORIZ_DIR;
    g.char_size = 1;
    g.horiz = LEFT_TEXT;
    g.vert = TOP_TEXT;
}

void reset_fonts() {
    g_fonts.fill(nullptr);
    g_run = 0;
}

}  // namespace gfx

int registerfarbgifont(const bgi_font* font) {
    if (font == nullptr || font->data == nullptr) {
        gfx::g.error = grInvalidFont;
        return grInvalidFont;
    }
    if (font->number < 1 || font->number > MAX_FONT) {
        gfx::g.error = grInvalidFontNum;
        return grInvalidFontNum;
    }
    g_fonts[static_cast<std::size_t>(font->number)] = font;
    return font->number;
}

void settextstyle(int font, int direction, int size) {
    gfx::g.direction = direction;
    gfx::g.char_size = size < 0 ? 1 : (size > MAX_SIZE ? MAX_SIZE : size);
    if (font == DEFAULT_FONT) {
        gfx::g.font = DEFAULT_FONT;
    } else if (font < 0 || font > MAX_FONT) {
        gfx::g.error = grInvalidFontNum;
        gfx::g.font = DEFAULT_FONT;
    } else if (g_fonts[static_cast<std::size_t>(font)] == nullptr) {
        gfx::g.error = grFontNotFound;
        gfx::g.font = DEFAULT_FONT;
    } else {
        gfx::g.font = font;
    }
}

void settextjustify(int horiz, int vert) {
    if (horiz < LEFT_TEXT || horiz > RIGHT_TEXT || vert < BOTTOM_TEXT || vert > TOP_TEXT) {
        gfx::g.error = grError;
        return;
    }
    gfx::g.horiz = horiz;
    gfx::g.vert = vert;
}

int textwidth(const char* text) {
    if (text == nullptr) return 0;
    const fontdata::stroke_font* f = current_stroked();
    long long w = 0;
    for (const char* p = text; *p != '\0'; ++p) w += char_width(f, static_cast<unsigned char>(*p));
    return static_cast<int>(w);
}

int textheight(const char* text) {
    if (text == nullptr) return 0;
    const fontdata::stroke_font* f = current_stroked();
    if (f == nullptr) return 8 * bitmap_size();
    return static_cast<int>(scaled(f->ascent, stroke_size()) + scaled(f->descent, stroke_size()));
}

void outtextxy(int x, int y, const char* text) {
    if (text == nullptr || !gfx::g.active) return;
    const fontdata::stroke_font* f = current_stroked();
    auto c = static_cast<std::uint8_t>(gfx::drawn_color(gfx::g.color));
    const bool vertical = gfx::g.direction == VERT_DIR;
    // Along the text: where its first advance starts. Vertical text reads upwards, so its
    // bottom plays the part of the left end and its top of the right end.
    const long long length = textwidth(text);
    const int along_just = vertical ? (gfx::g.vert == TOP_TEXT      ? RIGHT_TEXT
                                       : gfx::g.vert == BOTTOM_TEXT ? LEFT_TEXT
                                                                    : CENTER_TEXT)
                                    : gfx::g.horiz;
    long long along = vertical ? -static_cast<long long>(y) : x;
    if (along_just == CENTER_TEXT) along -= length / 2;
    if (along_just == RIGHT_TEXT) along -= length - 1;

    // Across the text: where its baseline (stroked) or its cells' top (bitmap) lies. Turned
    // a quarter left, the top of vertical text faces left.
    const int across_just = vertical ? (gfx::g.horiz == LEFT_TEXT    ? TOP_TEXT
                                        : gfx::g.horiz == RIGHT_TEXT ? BOTTOM_TEXT
                                                                     : CENTER_TEXT)
                                     : gfx::g.vert;
    const long long point = vertical ? x : y;
    long long across = point;
    if (f == nullptr) {
        long long h = 8LL * bitmap_size();
        if (across_just == CENTER_TEXT) across = point - h / 2;
        if (across_just == BOTTOM_TEXT) across = point - h + 1;
    } else {
        int s = stroke_size();
        long long ascent = scaled(f->ascent, s);
        long long descent = scaled(f->descent, s);
        switch (across_just) {
            // The capitals start one row below the point: a row of leading above the text, which
            // the status line relies on when it erases its numbers from the row below theirs.
            case TOP_TEXT:
                across = point + 1 + ascent;
                break;
            // The ink from the capitals' top to the descenders' foot, centred on the point.
            case CENTER_TEXT:
                across = point + ascent - (ascent + descent) / 2;
                break;
            // The descenders' foot on the point.
            default:
                across = point - descent;
                break;
        }
    }

    placement at{vertical, vertical ? across : along, vertical ? -along : across};
    glyph_ids ids;
    if (!vertical) {
        const long long top = f == nullptr ? across : across - scaled(f->ascent, stroke_size());
        const long long height =
            f == nullptr ? 8LL * bitmap_size()
                         : scaled(f->ascent, stroke_size()) + scaled(f->descent, stroke_size());
        ids = note_glyphs(text, along, top, height, f, c);
    }
    if (f == nullptr) {
        draw_bitmap(at, text, c, ids);
    } else {
        draw_stroked(f, at, text, c, ids);
    }
}

}  // namespace zarpel
