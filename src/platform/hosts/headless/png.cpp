/*
 * Writes an indexed picture as an 8-bit RGB PNG through libpng. write_png opens the file and owns
 * the row buffer, and encode fills and writes one row at a time, looking each index up in the
 * palette. Failing to open, to set libpng up, inside libpng or to close gives false.
 */
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/hosts/headless/headless_host.h"

namespace zarpel::host {

namespace {

// libpng reports a failed write (a full disk) by longjmp back to the setjmp here, so this
// function holds no object with a destructor: the jump would skip it. The row buffer
// belongs to the caller.
bool encode(std::FILE* f, int width, int height, const std::uint8_t* pixels,
            const std::uint32_t* palette, int colors, png_byte* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // setjmp returns nonzero when libpng jumps back after an error, and the structures are freed
    // there.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t i = pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // An index at or past colors is written black.
            const std::uint32_t c = i < colors ? palette[i] : 0;
            // A palette entry 0x3366CC becomes the bytes 0x33, 0x66, 0xCC.
            row[std::size_t(x) * 3 + 0] = static_cast<png_byte>(c >> 16);
            row[std::size_t(x) * 3 + 1] = static_cast<png_byte>(c >> 8);
            row[std::size_t(x) * 3 + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::uint8_t* pixels,
               const std::uint32_t* palette, int colors) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // Three bytes per pixel: width 320 needs 960.
    std::vector<png_byte> row(std::size_t(width) * 3);
    const bool written = encode(f, width, height, pixels, palette, colors, row.data());
    // The file is closed even when encoding failed; true only if both succeed.
    return std::fclose(f) == 0 && written;
}

}  // namespace zarpel::host
