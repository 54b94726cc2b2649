// Our own BGI: drivers and modes, the drawing state, pixels, bars, images and text, over an
// indexed framebuffer that the host shows.
#pragma once

#include <cstdint>

namespace zarpel {

// Drivers.
inline constexpr int DETECT = 0;
inline constexpr int CGA = 1;
inline constexpr int MCGA = 2;
inline constexpr int EGA = 3;
inline constexpr int EGA64 = 4;
inline constexpr int EGAMONO = 5;
inline constexpr int IBM8514 = 6;
inline constexpr int HERCMONO = 7;
inline constexpr int ATT400 = 8;
inline constexpr int VGA = 9;
inline constexpr int PC3270 = 10;

// Modes.
inline constexpr int CGAC0 = 0;
inline constexpr int CGAC1 = 1;
inline constexpr int CGAC2 = 2;
inline constexpr int CGAC3 = 3;
inline constexpr int CGAHI = 4;
inline constexpr int EGALO = 0;
inline constexpr int EGAHI = 1;
inline constexpr int VGALO = 0;
inline constexpr int VGAMED = 1;
inline constexpr int VGAHI = 2;

// Error codes of graphresult.
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grNotDetected = -2;
inline constexpr int grFileNotFound = -3;
inline constexpr int grInvalidDriver = -4;
inline constexpr int grNoLoadMem = -5;
inline constexpr int grNoScanMem = -6;
inline constexpr int grNoFloodMem = -7;
inline constexpr int grFontNotFound = -8;
inline constexpr int grNoFontMem = -9;
inline constexpr int grInvalidMode = -10;
inline constexpr int grError = -11;
inline constexpr int grIOerror = -12;
inline constexpr int grInvalidFont = -13;
inline constexpr int grInvalidFontNum = -14;
inline constexpr int grInvalidVersion = -18;

// Fonts, directions, justification, fills, put modes.
inline constexpr int DEFAULT_FONT = 0;
inline constexpr int TRIPLEX_FONT = 1;
inline constexpr int SMALL_FONT = 2;
inline constexpr int SANS_SERIF_FONT = 3;
inline constexpr int GOTHIC_FONT = 4;
inline constexpr int COMPLEX_FONT = 8;
inline constexpr int HORIZ_DIR = 0;
inline constexpr int VERT_DIR = 1;
inline constexpr int LEFT_TEXT = 0;
inline constexpr int CENTER_TEXT = 1;
inline constexpr int RIGHT_TEXT = 2;
inline constexpr int BOTTOM_TEXT = 0;
inline constexpr int TOP_TEXT = 2;
inline constexpr int EMPTY_FILL = 0;
inline constexpr int SOLID_FILL = 1;
inline constexpr int COPY_PUT = 0;
inline constexpr int XOR_PUT = 1;
inline constexpr int OR_PUT = 2;
inline constexpr int AND_PUT = 3;
inline constexpr int NOT_PUT = 4;

// Fonts and drivers linked into the program, registered from memory at start-up.
struct bgi_font;
struct bgi_driver;
extern const bgi_font small_font_data;    // "LITT"
extern const bgi_font complex_font_data;  // "LCOM"
extern const bgi_driver cga_driver_data;
extern const bgi_driver egavga_driver_data;
extern const bgi_driver vga256_driver_data;

int registerfarbgifont(const bgi_font* font);
int registerfarbgidriver(const bgi_driver* driver);
// A user driver takes the next free place after the six built-in ones; its detection
// routine is offered the adapter first during autodetection.
int installuserdriver(const char* name, int (*detect)());

void detectgraph(int* driver, int* mode);
void initgraph(int* driver, int* mode, const char* path);
int graphresult();
const char* grapherrormsg(int code);
void closegraph();

int getmaxx();
int getmaxy();
int getmaxcolor();

void cleardevice();
void setcolor(int color);
int getcolor();
void setfillstyle(int pattern, int color);
void bar(int left, int top, int right, int bottom);
void rectangle(int left, int top, int right, int bottom);
void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);
void settextstyle(int font, int direction, int size);
void settextjustify(int horiz, int vert);
void outtextxy(int x, int y, const char* text);
int textwidth(const char* text);
int textheight(const char* text);

// Shows the framebuffer on the host if it changed since it was last shown. The run-time
// services call it before every wait.
void present_framebuffer();

// The framebuffer as it stands (no pixels outside graphics mode), for tools that watch the
// picture without showing it.
struct framebuffer_view {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    const std::uint32_t* palette = nullptr;
    int colors = 0;
};
framebuffer_view current_framebuffer();

// Back to the state before initgraph: no mode, no registrations, default drawing state.
void reset_graphics();

}  // namespace zarpel
