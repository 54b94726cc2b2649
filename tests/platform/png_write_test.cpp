// The headless machine's PNG writer: the picture comes back from the file as drawn, and a
// write that fails (a full disk, a missing folder) is reported, not half done in silence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hosts/headless/headless_host.h"
#include "support/png_read.h"

namespace zarpel::host {
namespace {

// Noise, so that the compressed picture is far larger than the C library's file buffer and
// a full disk is met in the middle of the rows.
std::vector<std::uint8_t> noise(int w, int h) {
    std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h));
    std::uint32_t x = 12345;
    for (auto& v : p) {
        x = x * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>((x >> 16) % 16);
    }
    return p;
}

const std::uint32_t PALETTE[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                                   0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                                   0xff5555, 0xff55ff, 0xffff55, 0xffffff};

TEST(PngWriter, ThePictureComesBackAsDrawn) {
    const int w = 320, h = 200;
    const auto pixels = noise(w, h);
    const std::string path = ::testing::TempDir() + "png_writer_round_trip.png";
    ASSERT_TRUE(write_png(path, w, h, pixels.data(), PALETTE, 16));
    zarpel::testing::rgb_image back;
    ASSERT_TRUE(zarpel::testing::read_png(path, back));
    ASSERT_EQ(back.width, w);
    ASSERT_EQ(back.height, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            wrong += back.at(x, y) != PALETTE[pixels[std::size_t(y) * w + std::size_t(x)]];
    EXPECT_EQ(wrong, 0);
    unlink(path.c_str());
}

TEST(PngWriter, AFailedWriteIsReported) {
    const auto pixels = noise(640, 480);
    // /dev/full: every write fails with "no space left", as on a full disk.
    for (const std::string path : {"/dev/full", "/nonexistent-folder/shot.png"})
        EXPECT_FALSE(write_png(path, 640, 480, pixels.data(), PALETTE, 16)) << path;
}

}  // namespace
}  // namespace zarpel::host
