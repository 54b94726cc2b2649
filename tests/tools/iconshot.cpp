// iconshot: draws the desktop icons from the game's own tiles, painted by the screens in the
// 256-colour mode on the headless host: PNGs of the sizes the hicolor theme asks for and an
// SVG, each pixel of a tile a square.
//
//   iconshot OUT_DIR
#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/rules.h"
#include "platform/graphics.h"
#include "platform/hosts/headless/headless_host.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "sound/sound.h"

using namespace zarpel;

namespace {

// A picture made of tiles, one tile number per cell: the game's screen in small, black
// between the tiles.
struct layout {
    int cols;
    int rows;
    std::vector<int> tiles;
};

// The worm heading for a meal between walls; fewer cells where there are fewer pixels.
const layout SMALL = {2, 2, {TILE_BODY, TILE_HEAD, TILE_BLANK, CELL_FOOD}};
const layout MEDIUM = {3,
                       3,
                       {CELL_WALL, CELL_WALL, CELL_WALL,  //
                        TILE_BODY, TILE_HEAD, CELL_FOOD,  //
                        CELL_WALL, CELL_WALL, CELL_WALL}};
const layout LARGE = {4,
                      4,
                      {CELL_WALL, CELL_WALL, CELL_WALL, CELL_WALL,         //
                       TILE_BODY, TILE_BODY, TILE_HEAD, CELL_FOOD,         //
                       TILE_BODY, TILE_BLANK, TILE_BLANK, CELL_MEGA_FOOD,  //
                       CELL_WALL, CELL_WALL, CELL_WALL, CELL_WALL}};

struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// The tiles as the screens paint them, one image pixel per screen pixel.
rgba_image paint(host::headless& machine, const layout& l) {
    cleardevice();
    for (int r = 0; r < l.rows; ++r)
        for (int c = 0; c < l.cols; ++c) paint_cell(l.tiles[std::size_t(r * l.cols + c)], c, r);
    present_framebuffer();
    const host::picture& p = machine.last_picture();
    rgba_image img{l.cols * 8, l.rows * 8, {}};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)  // from the first cell's corner on the screen
            img.pixels.push_back(0xFF000000u | p.rgb(4 + x, 14 + y));
    return img;
}

// Centred in size x size, each pixel scale x scale, the rest transparent.
rgba_image placed(const rgba_image& art, int size, int scale) {
    rgba_image out{size, size, std::vector<std::uint32_t>(std::size_t(size * size), 0)};
    const int left = (size - art.width * scale) / 2;
    const int top = (size - art.height * scale) / 2;
    for (int y = 0; y < art.height * scale; ++y)
        for (int x = 0; x < art.width * scale; ++x)
            out.pixels[std::size_t((top + y) * size + left + x)] =
                art.pixels[std::size_t((y / scale) * art.width + x / scale)];
    return out;
}

bool write_rgba_png(const std::string& path, const rgba_image& img) {
    // Everything the writer needs is ready before setjmp: a jump back crosses no object.
    std::vector<png_byte> bytes;
    for (std::uint32_t px : img.pixels)
        for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<png_byte>(px >> shift));
    std::vector<png_bytep> rows;
    for (int y = 0; y < img.height; ++y) rows.push_back(&bytes[std::size_t(y * img.width * 4)]);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool write_svg(const std::string& path, const rgba_image& art) {
    std::ofstream svg(path);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 "
        << art.width << ' ' << art.height << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width;) {
            const std::uint32_t px = art.pixels[std::size_t(y * art.width + x)];
            int run = 1;
            while (x + run < art.width && art.pixels[std::size_t(y * art.width + x + run)] == px)
                ++run;
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%06x", px & 0xFFFFFFu);
            svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << run
                << "\" height=\"1\" fill=\"" << colour << "\"/>\n";
            x += run;
        }
    svg << "</svg>\n";
    return bool(svg);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: iconshot OUT_DIR\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    host::headless machine;
    host::install(&machine);
    try {
        reset_program();
        char name[] = "iconshot";
        char vga[] = "/V";
        char* args[] = {name, vga};
        start_up(2, args);
        setup_screens();
        const rgba_image small = paint(machine, SMALL);
        const rgba_image medium = paint(machine, MEDIUM);
        const rgba_image large = paint(machine, LARGE);
        struct png_size {
            int size;
            const rgba_image* art;
            int scale;
        };
        const png_size sizes[] = {{16, &small, 1},  {24, &medium, 1}, {32, &large, 1},
                                  {48, &medium, 2}, {64, &large, 2},  {128, &large, 4},
                                  {256, &large, 8}};
        for (const auto& s : sizes) {
            const std::string file = out + "/zarpel-" + std::to_string(s.size) + ".png";
            if (!write_rgba_png(file, placed(*s.art, s.size, s.scale))) {
                std::fprintf(stderr, "iconshot: cannot write %s\n", file.c_str());
                return 1;
            }
        }
        if (!write_svg(out + "/zarpel.svg", large)) {
            std::fprintf(stderr, "iconshot: cannot write %s/zarpel.svg\n", out.c_str());
            return 1;
        }
    } catch (const program_exit& e) {
        std::fputs(machine.console().c_str(), stderr);
        return e.status;
    }
    return 0;
}
