// Text: the registered stroked fonts and the 8 x 8 bitmap font, sizes and justification.

#include <array>

#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/graphics_state.h"

namespace zarpel {

const bgi_font small_font_data = {"LITT", SMALL_FONT, &fontdata::small_stroked};
const bgi_font complex_font_data = {"LCOM", COMPLEX_FONT, &fontdata::complex_stroked};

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

int stroke_size() { return gfx::g.char_size == 0 ? DESIGN_SIZE : gfx::g.char_size; }
int bitmap_size() { return gfx::g.char_size == 0 ? 1 : gfx::g.char_size; }

// v font units at size s, rounded to the nearest pixel.
long long scaled(int v, int s) {
    long long n = static_cast<long long>(v) * s * 2 + DESIGN_SIZE;
    long long d = 2LL * DESIGN_SIZE;
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

bool in_font(unsigned char ch) { return ch >= fontdata::FIRST_CHAR && ch <= fontdata::LAST_CHAR; }

int char_width(const fontdata::stroke_font* f, unsigned char ch) {
    if (f == nullptr) return 8 * bitmap_size();
    if (!in_font(ch)) return 0;
    return f->glyphs[ch - fontdata::FIRST_CHAR].advance * stroke_size() / DESIGN_SIZE;
}

void draw_stroked(const fontdata::stroke_font* f, long long x, long long baseline, const char* text,
                  std::uint8_t c) {
    int s = stroke_size();
    for (const char* p = text; *p != '\0'; ++p) {
        auto ch = static_cast<unsigned char>(*p);
        if (in_font(ch)) {
            const fontdata::stroke_glyph& gl = f->glyphs[ch - fontdata::FIRST_CHAR];
            long long px = x;
            long long py = baseline;
            for (int i = 0; i < gl.count; ++i) {
                const fontdata::stroke_op& op = f->ops[gl.first + i];
                long long nx = x + scaled(op.x, s);
                long long ny = baseline + scaled(op.y, s);
                if (op.draw != 0) gfx::line(px, py, nx, ny, c);
                px = nx;
                py = ny;
            }
        }
        x += char_width(f, ch);
    }
}

void draw_bitmap(long long x, long long top, const char* text, std::uint8_t c) {
    int n = bitmap_size();
    for (const char* p = text; *p != '\0'; ++p, x += 8LL * n) {
        auto ch = static_cast<unsigned char>(*p);
        if (!in_font(ch)) continue;
        if (x >= gfx::g.mode.width || x + 8LL * n <= 0) continue;
        const std::uint8_t* rows = fontdata::bitmap_8x8[ch - fontdata::FIRST_CHAR];
        for (int r = 0; r < 8; ++r) {
            for (int b = 0; b < 8; ++b) {
                if ((rows[r] & (0x80 >> b)) == 0) continue;
                for (int dy = 0; dy < n; ++dy) gfx::hline(x + b * n, x + b * n + n - 1, top + r * n + dy, c);
            }
        }
    }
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

void reset_fonts() { g_fonts.fill(nullptr); }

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
    long long w = textwidth(text);
    long long left = x;
    if (gfx::g.horiz == CENTER_TEXT) left = x - w / 2;
    if (gfx::g.horiz == RIGHT_TEXT) left = x - w + 1;

    if (f == nullptr) {
        long long h = 8LL * bitmap_size();
        long long top = y;
        if (gfx::g.vert == CENTER_TEXT) top = y - h / 2;
        if (gfx::g.vert == BOTTOM_TEXT) top = y - h + 1;
        draw_bitmap(left, top, text, c);
        return;
    }

    int s = stroke_size();
    long long ascent = scaled(f->ascent, s);
    long long descent = scaled(f->descent, s);
    long long baseline = 0;
    switch (gfx::g.vert) {
    // The capitals start one row below the point: a row of leading above the text, which
    // the status line relies on when it erases its numbers from the row below theirs.
    case TOP_TEXT: baseline = y + 1 + ascent; break;
    // The ink from the capitals' top to the descenders' foot, centred on the point.
    case CENTER_TEXT: baseline = y + ascent - (ascent + descent) / 2; break;
    // The descenders' foot on the point.
    default: baseline = y - descent; break;
    }
    draw_stroked(f, left, baseline, text, c);
}

}  // namespace zarpel
