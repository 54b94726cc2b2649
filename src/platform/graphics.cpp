// Drivers, modes and detection; the framebuffer and everything drawn on it but text.

#include "platform/graphics.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/graphics_frame.h"
#include "platform/graphics_state.h"
#include "platform/host.h"
#include "platform/palette.h"

namespace zarpel {

// The drivers a driver image serves: for each driver number, the adapters that can show
// it and its modes. Driver number 0 stands for the number of the user-driver entry the
// image is registered into.
struct bgi_family {
    // The driver number this family answers to; initgraph looks for 0 whenever the requested
    // number is a user driver (128 or above), so a family of 0 serves whatever user entry its
    // image lands in.
    int driver;
    unsigned adapters;  // bit n set: the adapter that detection reports as n can show it
    // Indexed by mode number; mode_count must equal the array's length, since initgraph checks the
    // requested mode against it and nothing else.
    const gfx::mode_info* modes;
    int mode_count;
};

struct bgi_driver {
    const char* name;  // the name it is registered under
    const bgi_family* families;
    int family_count;
};

namespace {

// Bit n stands for adapter n; the shift needs 0 <= n < 32, which initgraph checks before using a
// host's answer.
constexpr unsigned adapter_bit(int adapter) {
    return 1u << adapter;
}
constexpr unsigned ON_VGA = adapter_bit(VGA);
constexpr unsigned ON_MCGA = adapter_bit(MCGA);
constexpr unsigned ON_EGA = adapter_bit(EGA);
constexpr unsigned ON_CGA = adapter_bit(CGA);

// Modes of the MCGA driver.
constexpr int MCGAHI = 5;

// CGAC0 to CGAC3 index the four 320 x 200 entries, one per CGA palette, and CGAHI the 640 x 200
// two-colour one.
constexpr gfx::mode_info cga_modes[] = {
    {320, 200, 4, palette::cga4[0].data()}, {320, 200, 4, palette::cga4[1].data()},
    {320, 200, 4, palette::cga4[2].data()}, {320, 200, 4, palette::cga4[3].data()},
    {640, 200, 2, palette::mono2.data()},
};
// The same five modes as CGA, plus index 5 (MCGAHI), the 640 x 480 two-colour mode that detection
// picks on an MCGA adapter.
constexpr gfx::mode_info mcga_modes[] = {
    {320, 200, 4, palette::cga4[0].data()}, {320, 200, 4, palette::cga4[1].data()},
    {320, 200, 4, palette::cga4[2].data()}, {320, 200, 4, palette::cga4[3].data()},
    {640, 200, 2, palette::mono2.data()},   {640, 480, 2, palette::mono2.data()},
};
constexpr gfx::mode_info ega_modes[] = {
    {640, 200, 16, palette::ega16.data()},
    {640, 350, 16, palette::ega16.data()},
};
constexpr gfx::mode_info vga_modes[] = {
    {640, 200, 16, palette::ega16.data()},
    {640, 350, 16, palette::ega16.data()},
    {640, 480, 16, palette::ega16.data()},
};
constexpr gfx::mode_info vga256_modes[] = {
    {320, 200, 256, palette::vga256.data()},
};

// CGA modes show on every adapter detection knows, the MCGA family only on MCGA and VGA, so asking
// for MCGAHI on an EGA adapter fails with grNotDetected.
const bgi_family cga_families[] = {
    {CGA, ON_CGA | ON_MCGA | ON_EGA | ON_VGA, cga_modes, 5},
    {MCGA, ON_MCGA | ON_VGA, mcga_modes, 6},
};
const bgi_family egavga_families[] = {
    {EGA, ON_EGA | ON_VGA, ega_modes, 2},
    {VGA, ON_VGA, vga_modes, 3},
};
const bgi_family vga256_families[] = {
    {0, ON_VGA | ON_MCGA, vga256_modes, 1},
};

// The driver table: six built-in entries, then the user drivers.
constexpr int BUILT_IN_ENTRIES = 6;
// Ten entries in all, so at most four user drivers fit after the six built-in ones.
constexpr int MAX_ENTRIES = 10;
// A user driver is numbered this plus its table entry: the first one installed takes entry 6 and
// number 134.
constexpr int USER_DRIVER_BASE = 128;
constexpr std::array<const char*, BUILT_IN_ENTRIES> built_in_names = {"CGA",  "EGAVGA", "IBM8514",
                                                                      "HERC", "ATT",    "PC3270"};

struct driver_entry {
    std::string name;
    // Set only for user entries; it answers with a mode number, or a negative number to pass.
    int (*detect)() = nullptr;
    const bgi_driver* image = nullptr;  // registered from memory
};

// Entries 0 to 5 hold built_in_names in the order entry_of maps built-in driver numbers to; user
// entries follow.
std::vector<driver_entry> g_entries;
// Lets leave_mode remove the idle hook only when initgraph set it.
bool g_hook_installed = false;

// Does nothing once the table has entries, so every entry point can call it; after reset_graphics
// empties the table the next call rebuilds the built-ins with no images.
void init_entries() {
    if (!g_entries.empty()) return;
    for (const char* n : built_in_names) g_entries.push_back({n, nullptr, nullptr});
}

// Compares each byte after zarpel::toupper, so "egavga" matches "EGAVGA"; strings of different
// length never match.
bool same_name(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (zarpel::toupper(static_cast<unsigned char>(a[i])) !=
            zarpel::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The table entry that holds a driver number's image, or -1 for no such number.
int entry_of(int driver) {
    // CGA and MCGA are both served by the CGA image, and the four EGA and VGA numbers by EGAVGA.
    switch (driver) {
        case CGA:
        case MCGA:
            return 0;
        case EGA:
        case EGA64:
        case EGAMONO:
        case VGA:
            return 1;
        case IBM8514:
            return 2;
        case HERCMONO:
            return 3;
        case ATT400:
            return 4;
        case PC3270:
            return 5;
        default:
            break;
    }
    // Other numbers count as user driver numbers: 134 gives entry 6, kept only if that entry
    // exists; 128 to 133 would land on built-in entries and are refused.
    int e = driver - USER_DRIVER_BASE;
    if (e >= BUILT_IN_ENTRIES && e < static_cast<int>(g_entries.size())) return e;
    return -1;
}

// What the library's own detection picks: the adapter's highest mode.
bool detect_hardware(int* driver, int* mode) {
    auto& h = host::current();
    // With no display the adapter reads as grNotDetected, which falls to the default case.
    int adapter = h.has_display() ? h.adapter() : grNotDetected;
    switch (adapter) {
        case VGA:
            *driver = VGA;
            *mode = VGAHI;
            return true;
        case MCGA:
            *driver = MCGA;
            *mode = MCGAHI;
            return true;
        case EGA:
            *driver = EGA;
            *mode = EGAHI;
            return true;
        case CGA:
            *driver = CGA;
            *mode = CGAHI;
            return true;
        default:
            *driver = grNotDetected;
            *mode = 0;
            return false;
    }
}

void set_error(int code) {
    gfx::g.error = code;
}

// Shared by initgraph, which calls it before every attempt so a failure leaves no mode behind,
// closegraph and reset_graphics; shrink_to_fit returns the framebuffer's memory.
void leave_mode() {
    gfx::g.active = false;
    gfx::g.mode = {0, 0, 0, nullptr};
    gfx::g.pixels.clear();
    gfx::g.pixels.shrink_to_fit();
    gfx::g.text_owner.clear();
    gfx::g.text_owner.shrink_to_fit();
    gfx::g.glyphs.clear();
    gfx::g.dirty = false;
    gfx::g.changed_y0 = INT_MAX;
    gfx::g.changed_y1 = 0;
    if (g_hook_installed) {
        set_idle_hook(nullptr);
        g_hook_installed = false;
    }
}

// Needs the mode already set: in 16 colours the colour and fill colour both start at 15.
void default_drawing_state() {
    int max = gfx::g.mode.colors - 1;
    gfx::g.color = max;
    gfx::g.fill_pattern = SOLID_FILL;
    gfx::g.fill_color = max;
    gfx::default_text_state();
}

// EMPTY_FILL fills with colour 0; otherwise the fill colour as drawn_color clamps it.
std::uint8_t fill_byte() {
    return gfx::g.fill_pattern == EMPTY_FILL
               ? 0
               : static_cast<std::uint8_t>(gfx::drawn_color(gfx::g.fill_color));
}

// Prefix of every getimage buffer; putimage reads it back with memcpy, so the buffer needs no
// alignment.
struct image_header {
    std::uint16_t width;
    std::uint16_t height;
};

}  // namespace

// A name must equal a built-in entry's for registerfarbgidriver to place it without
// installuserdriver; "VGA256" is not one.
const bgi_driver cga_driver_data = {"CGA", cga_families, 2};
const bgi_driver egavga_driver_data = {"EGAVGA", egavga_families, 2};
const bgi_driver vga256_driver_data = {"VGA256", vga256_families, 1};

namespace gfx {

state g;

// With 16 colours, 20 draws as 15 and -3 as 0; outside graphics mode max is -1 and every colour
// gives 0.
int drawn_color(int c) {
    int max = g.mode.colors - 1;
    if (max < 0) return 0;
    return std::clamp(c, 0, max);
}

// Coordinates are long long so callers' int arithmetic cannot overflow; the span is clipped before
// looping, so x0 = -1000, x1 = 5 plots only x 0 to 5.
void hline(long long x0, long long x1, long long y, std::uint8_t c) {
    if (y < 0 || y >= g.mode.height) return;
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max(x0, 0LL);
    x1 = std::min(x1, static_cast<long long>(g.mode.width) - 1);
    for (long long x = x0; x <= x1; ++x) plot(x, y, c);
}

void vline(long long x, long long y0, long long y1, std::uint8_t c) {
    if (x < 0 || x >= g.mode.width) return;
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0LL);
    y1 = std::min(y1, static_cast<long long>(g.mode.height) - 1);
    for (long long y = y0; y <= y1; ++y) plot(x, y, c);
}

// Ids are 1-based: id n describes glyphs[n - 1], and 0 in text_owner means no character.
std::uint16_t next_glyph() {
    constexpr std::size_t MOST = 0xFFFF;
    if (g.glyphs.size() == MOST) {
        std::vector<std::uint16_t> renumbered(MOST + 1, 0);
        // Marks each id some pixel still carries; id 0 gets marked whenever a pixel carries none,
        // hence its reset below.
        for (std::uint16_t o : g.text_owner) renumbered[o] = 1;
        std::vector<host::text_glyph> kept;
        // Survivors keep their order and take ids 1, 2 and on: if only 3 and 7 are still shown
        // they become 1 and 2, and 3 is returned next.
        for (std::size_t id = 1; id <= MOST; ++id) {
            if (renumbered[id] == 0) continue;
            kept.push_back(g.glyphs[id - 1]);
            renumbered[id] = static_cast<std::uint16_t>(kept.size());
        }
        renumbered[0] = 0;
        for (std::uint16_t& o : g.text_owner) o = renumbered[o];
        g.glyphs = std::move(kept);
        // Every id is still shown, so none could be freed.
        if (g.glyphs.size() == MOST) return 0;
    }
    return static_cast<std::uint16_t>(g.glyphs.size() + 1);
}

void line(long long x0, long long y0, long long x1, long long y1, std::uint8_t c) {
    // Strokes wholly off the screen cost nothing, however far away they are.
    if (std::max(x0, x1) < 0 || std::min(x0, x1) >= g.mode.width || std::max(y0, y1) < 0 ||
        std::min(y0, y1) >= g.mode.height)
        return;
    long long dx = x1 > x0 ? x1 - x0 : x0 - x1;
    // dy holds minus the vertical distance so err = dx + dy balances both: from (0,0) to (3,1), dx
    // = 3, dy = -1, and the loop plots (0,0), (1,0), (2,1), (3,1).
    long long dy = y1 > y0 ? y0 - y1 : y1 - y0;
    long long sx = x0 < x1 ? 1 : -1;
    long long sy = y0 < y1 ? 1 : -1;
    long long err = dx + dy;
    // Off-screen points are dropped by plot, so a line crossing an edge still walks its whole
    // length.
    for (;;) {
        plot(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace gfx

// Returns the entry index, not a driver number; registering again under the same name replaces the
// image.
int registerfarbgidriver(const bgi_driver* driver) {
    init_entries();
    if (driver == nullptr || driver->name == nullptr) {
        set_error(grInvalidDriver);
        return grInvalidDriver;
    }
    for (std::size_t i = 0; i < g_entries.size(); ++i) {
        if (same_name(g_entries[i].name, driver->name)) {
            g_entries[i].image = driver;
            return static_cast<int>(i);
        }
    }
    // A user driver's image needs its entry first (installuserdriver).
    set_error(grInvalidDriver);
    return grInvalidDriver;
}

// Installing a known name again only replaces its detection routine and returns its old number;
// only user entries are searched.
int installuserdriver(const char* name, int (*detect)()) {
    init_entries();
    if (name == nullptr || *name == '\0') {
        set_error(grInvalidDriver);
        return grInvalidDriver;
    }
    for (std::size_t i = BUILT_IN_ENTRIES; i < g_entries.size(); ++i) {
        if (same_name(g_entries[i].name, name)) {
            g_entries[i].detect = detect;
            return USER_DRIVER_BASE + static_cast<int>(i);
        }
    }
    if (g_entries.size() >= MAX_ENTRIES) {
        set_error(grError);
        return grError;
    }
    g_entries.push_back({name, detect, nullptr});
    return USER_DRIVER_BASE + static_cast<int>(g_entries.size()) - 1;
}

// A failed detection still writes driver grNotDetected and mode 0 back, besides setting the error.
void detectgraph(int* driver, int* mode) {
    int d = 0;
    int m = 0;
    if (!detect_hardware(&d, &m)) set_error(grNotDetected);
    if (driver != nullptr) *driver = d;
    if (mode != nullptr) *mode = m;
}

void initgraph(int* driver, int* mode, const char* /*path: nothing is read from disk*/) {
    init_entries();
    leave_mode();
    // On failure the error code is written into *driver too, as well as kept for graphresult.
    auto fail = [&](int code) {
        set_error(code);
        if (driver != nullptr) *driver = code;
    };
    if (driver == nullptr || mode == nullptr) {
        set_error(grError);
        return;
    }
    if (!host::current().has_display()) return fail(grNotDetected);

    int d = *driver;
    int m = *mode;
    if (d == DETECT) {
        bool chosen = false;
        // Installed user drivers see the adapter first, in the order they were installed.
        for (std::size_t i = BUILT_IN_ENTRIES; i < g_entries.size() && !chosen; ++i) {
            if (g_entries[i].detect == nullptr) continue;
            // The first non-negative answer is taken as the mode and later drivers are not asked.
            int r = g_entries[i].detect();
            if (r >= 0) {
                d = USER_DRIVER_BASE + static_cast<int>(i);
                m = r;
                chosen = true;
            }
        }
        // With no user driver accepting, the adapter's highest built-in mode is used: VGA hardware
        // gives driver VGA, mode VGAHI.
        if (!chosen && !detect_hardware(&d, &m)) return fail(grNotDetected);
    }

    int e = entry_of(d);
    if (e < 0) return fail(grInvalidDriver);
    const bgi_driver* image = g_entries[static_cast<std::size_t>(e)].image;
    // The entry exists but no image was registered into it.
    if (image == nullptr) return fail(grFileNotFound);
    const bgi_family* family = nullptr;
    int family_number = d >= USER_DRIVER_BASE ? 0 : d;
    // No break: if two families share a number, the last one wins.
    for (int i = 0; i < image->family_count; ++i) {
        if (image->families[i].driver == family_number) family = &image->families[i];
    }
    if (family == nullptr) return fail(grInvalidDriver);
    int adapter = host::current().adapter();
    // The driver must also suit the adapter the host reports: asking for VGA on an EGA adapter
    // fails here.
    if (adapter < 0 || adapter >= 32 || (family->adapters & adapter_bit(adapter)) == 0)
        return fail(grNotDetected);
    if (m < 0 || m >= family->mode_count) return fail(grInvalidMode);

    gfx::g.active = true;
    gfx::g.mode = family->modes[m];
    // One byte per pixel, all colour 0: 640 x 480 takes 307200 bytes, with as many text_owner
    // marks.
    gfx::g.pixels.assign(
        static_cast<std::size_t>(gfx::g.mode.width) * static_cast<std::size_t>(gfx::g.mode.height),
        0);
    gfx::g.text_owner.assign(gfx::g.pixels.size(), 0);
    gfx::g.glyphs.clear();
    gfx::g.dirty = true;  // the new mode is shown at the next wait even while it is blank
    gfx::g.changed_y0 = 0;
    gfx::g.changed_y1 = gfx::g.mode.height;
    default_drawing_state();
    set_error(grOk);
    // Showing the picture is left to the idle hook, which runs before each wait.
    set_idle_hook(present_framebuffer);
    g_hook_installed = true;
    *driver = d;
    *mode = m;
}

// Reading the error clears it, so a second call returns grOk.
int graphresult() {
    int r = gfx::g.error;
    gfx::g.error = grOk;
    return r;
}

const char* grapherrormsg(int code) {
    switch (code) {
        case grOk:
            return "No error";
        case grNoInitGraph:
            return "Graphics mode has not been entered";
        case grNotDetected:
            return "Graphics hardware not detected";
        case grFileNotFound:
            return "Graphics driver not available";
        case grInvalidDriver:
            return "Graphics driver not usable";
        case grNoLoadMem:
            return "Not enough memory for the graphics driver";
        case grNoScanMem:
            return "Not enough memory to fill the area";
        case grNoFloodMem:
            return "Not enough memory to flood the area";
        case grFontNotFound:
            return "Font not available";
        case grNoFontMem:
            return "Not enough memory for the font";
        case grInvalidMode:
            return "The graphics driver has no such mode";
        case grError:
            return "Graphics failure";
        case grIOerror:
            return "Graphics input or output failure";
        case grInvalidFont:
            return "Font not usable";
        case grInvalidFontNum:
            return "No font of that number";
        case grInvalidVersion:
            return "Driver or font of an unknown version";
        default:
            return "Unknown graphics error";
    }
}

void closegraph() {
    leave_mode();
}

// Outside graphics mode the mode is all zeros, so these return -1.
int getmaxx() {
    return gfx::g.mode.width - 1;
}
int getmaxy() {
    return gfx::g.mode.height - 1;
}
int getmaxcolor() {
    return gfx::g.mode.colors - 1;
}

// Only rows holding a non-zero pixel are rewritten and marked changed, so clearing a blank screen
// leaves nothing to present.
void cleardevice() {
    const std::size_t w = static_cast<std::size_t>(gfx::g.mode.width);
    for (int y = 0; y < gfx::g.mode.height; ++y) {
        const auto row = gfx::g.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t(y) * w);
        const auto end = row + static_cast<std::ptrdiff_t>(w);
        if (std::all_of(row, end, [](std::uint8_t p) { return p == 0; })) continue;
        std::fill(row, end, std::uint8_t{0});
        gfx::g.dirty = true;
        gfx::g.changed_y0 = std::min(gfx::g.changed_y0, y);
        gfx::g.changed_y1 = std::max(gfx::g.changed_y1, y + 1);
    }
    // All character marks go, so glyph ids start again from 1.
    std::fill(gfx::g.text_owner.begin(), gfx::g.text_owner.end(), 0);
    gfx::g.glyphs.clear();
}

// Stored as given; drawing and getcolor clamp it with drawn_color.
void setcolor(int color) {
    gfx::g.color = color;
}
int getcolor() {
    return gfx::drawn_color(gfx::g.color);
}

void setfillstyle(int pattern, int color) {
    // Any other pattern is refused with grError and leaves the fill style unchanged.
    if (pattern != EMPTY_FILL && pattern != SOLID_FILL) {
        set_error(grError);
        return;
    }
    gfx::g.fill_pattern = pattern;
    gfx::g.fill_color = color;
}

// Corners may come in either order; rows are clipped before the loop, so a bar reaching far off
// screen costs only its visible rows.
void bar(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    std::uint8_t c = fill_byte();
    int y0 = std::max(top, 0);
    int y1 = std::min(bottom, gfx::g.mode.height - 1);
    for (int y = y0; y <= y1; ++y) gfx::hline(left, right, y, c);
}

void rectangle(int left, int top, int right, int bottom) {
    auto c = static_cast<std::uint8_t>(gfx::drawn_color(gfx::g.color));
    gfx::hline(left, right, top, c);
    gfx::hline(left, right, bottom, c);
    gfx::vline(left, top, bottom, c);
    gfx::vline(right, top, bottom, c);
}

void putpixel(int x, int y, int color) {
    // The mode keeps the low bits of the number: its planes or bits per pixel.
    int mask = gfx::g.mode.colors - 1;
    // Outside graphics mode the mask is -1 and nothing is drawn.
    if (mask < 0) return;
    // With 16 colours, colour 18 draws as 2, where setcolor(18) would draw 15.
    gfx::plot(x, y, static_cast<std::uint8_t>(color & mask));
}

// Points off the screen, and every point outside graphics mode, read as 0.
unsigned getpixel(int x, int y) {
    if (x < 0 || y < 0 || x >= gfx::g.mode.width || y >= gfx::g.mode.height) return 0;
    return gfx::g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(gfx::g.mode.width) +
                         static_cast<std::size_t>(x)];
}

// An image: width and height, then one byte per pixel, row after row.
unsigned imagesize(int left, int top, int right, int bottom) {
    // Corners in either order give the same size, both spans inclusive: (10, 10) to (19, 14) is 10
    // by 5, the header plus 50 bytes.
    long long w = static_cast<long long>(right) - left;
    long long h = static_cast<long long>(bottom) - top;
    w = (w < 0 ? -w : w) + 1;
    h = (h < 0 ? -h : h) + 1;
    // The header holds each side in 16 bits; anything larger is refused with grError and size 0.
    if (w > 0xFFFF || h > 0xFFFF) {
        set_error(grError);
        return 0;
    }
    unsigned long long size = sizeof(image_header) + static_cast<unsigned long long>(w * h);
    if (size > 0xFFFFFFFFULL) {
        set_error(grError);
        return 0;
    }
    return static_cast<unsigned>(size);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
    // Size 0 means imagesize refused the box, and nothing is written.
    if (bitmap == nullptr || imagesize(left, top, right, bottom) == 0) return;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    image_header hdr{static_cast<std::uint16_t>(right - left + 1),
                     static_cast<std::uint16_t>(bottom - top + 1)};
    auto* out = static_cast<unsigned char*>(bitmap);
    std::memcpy(out, &hdr, sizeof hdr);
    out += sizeof hdr;
    for (long long y = top; y <= bottom; ++y) {
        for (long long x = left; x <= right; ++x) {
            *out++ = static_cast<unsigned char>(getpixel(static_cast<int>(x), static_cast<int>(y)));
        }
    }
}

void putimage(int left, int top, const void* bitmap, int op) {
    if (bitmap == nullptr || !gfx::g.active) return;
    image_header hdr{};
    const auto* in = static_cast<const unsigned char*>(bitmap);
    std::memcpy(&hdr, in, sizeof hdr);
    in += sizeof hdr;
    // Source bytes are cut to the mode's colours first: 0x1F becomes 15 in 16 colours.
    auto mask = static_cast<std::uint8_t>(gfx::g.mode.colors - 1);
    for (long long y = 0; y < hdr.height; ++y) {
        for (long long x = 0; x < hdr.width; ++x) {
            std::uint8_t src = *in++ & mask;
            long long sx = left + x;
            long long sy = top + y;
            // Off-screen pixels are skipped, but their bytes were already consumed, so rows stay
            // aligned.
            if (sx < 0 || sy < 0 || sx >= gfx::g.mode.width || sy >= gfx::g.mode.height) continue;
            std::uint8_t dst =
                static_cast<std::uint8_t>(getpixel(static_cast<int>(sx), static_cast<int>(sy)));
            std::uint8_t v = src;
            switch (op) {
                case XOR_PUT:
                    v = dst ^ src;
                    break;
                case OR_PUT:
                    v = dst | src;
                    break;
                case AND_PUT:
                    v = dst & src;
                    break;
                case NOT_PUT:
                    // Ignores the screen and writes the source inverted within the mode: 3 becomes
                    // 12 in 16 colours.
                    v = static_cast<std::uint8_t>(~src) & mask;
                    break;
                default:
                    break;  // COPY_PUT, and any other number
            }
            gfx::plot(sx, sy, v);
        }
    }
}

// Pointers into the live vectors; the next drawing can reallocate them.
host::frame current_frame() {
    host::frame f;
    if (!gfx::g.active) return f;
    f.pixels = gfx::g.pixels.data();
    f.width = gfx::g.mode.width;
    f.height = gfx::g.mode.height;
    f.palette = gfx::g.mode.palette;
    f.colors = gfx::g.mode.colors;
    f.text_owner = gfx::g.text_owner.data();
    f.glyphs = gfx::g.glyphs.data();
    f.glyph_count = static_cast<int>(gfx::g.glyphs.size());
    return f;
}

// Only after a present are the changed rows reset to empty, so changes made while no host is
// installed are still reported later.
void present_framebuffer() {
    if (!gfx::g.active || !gfx::g.dirty || !host::installed()) return;
    host::frame f = current_frame();
    f.changed_y0 = gfx::g.changed_y0;
    f.changed_y1 = gfx::g.changed_y1;
    host::current().present(f);
    gfx::g.dirty = false;
    gfx::g.changed_y0 = INT_MAX;
    gfx::g.changed_y1 = 0;
}

// Like current_frame but without the text marks.
framebuffer_view current_framebuffer() {
    if (!gfx::g.active) return {};
    return {gfx::g.pixels.data(), gfx::g.mode.width, gfx::g.mode.height, gfx::g.mode.palette,
            gfx::g.mode.colors};
}

// leave_mode runs before the state is wiped so the idle hook still gets removed; fonts and driver
// registrations are forgotten too.
void reset_graphics() {
    leave_mode();
    g_entries.clear();
    gfx::g = gfx::state{};
    gfx::reset_fonts();
}

}  // namespace zarpel
