/*
 * Builds the three tile sets from text tables during compilation. parse_tiles reads each table of
 * thirteen strings, one per tile, into a flat 832-byte tile_set, and hex_value turns each digit
 * into its number. Because the three sets at the end are constexpr, all the parsing happens while
 * compiling, and a throw anywhere in it makes the initializer no longer a constant expression.
 */
#include "screens/tiles_data.h"

#include <string_view>

namespace zarpel {

namespace {

// Each tile is written as its eight rows, left to right, separated by blanks: one hex digit
// per pixel, or two where a colour needs them. A malformed row stops the build.
constexpr int hex_value(char c) {
    // Only lowercase hex digits are accepted; an uppercase 'C' falls through to the throw.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw "not a hex digit";
}

// Each row decides its own width, so a table may mix one-digit rows and two-digit rows. An empty
// string in the table fails on its first row, because its length of 0 is neither 8 nor 16.
constexpr tile_set parse_tiles(const std::string_view (&tiles)[13]) {
    // The zero start is not relied on: each of the 13 × 8 × 8 bytes is written below.
    tile_set set{};
    for (int t = 0; t < 13; ++t) {
        std::string_view rest = tiles[t];
        for (int r = 0; r < 8; ++r) {
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            // The eighth row has no blank after it, so its length runs to the end of the string.
            std::size_t len = rest.find(' ');
            if (len == std::string_view::npos) len = rest.size();
            // Eight characters mean one digit per pixel and sixteen mean two.
            if (len != 8 && len != 16) throw "a row holds eight pixels";
            // digits is 1 or 2, and pixel c starts at character c × digits.
            const std::size_t digits = len / 8;
            for (int c = 0; c < 8; ++c) {
                int v = 0;
                for (std::size_t d = 0; d < digits; ++d)
                    v = v * 16 + hex_value(rest[c * digits + d]);
                // This is the layout from the header. For example, tile 2, row 3, column 5 lands
                // at byte 128 + 24 + 5 = 157.
                set[std::size_t(t) * 64 + std::size_t(r) * 8 + std::size_t(c)] =
                    static_cast<std::uint8_t>(v);
            }
            // Only the row is dropped here; the blank before the next row goes at the top of the
            // next pass.
            rest.remove_prefix(len);
        }
        // A trailing blank after the eighth row also counts as leftover and throws.
        if (!rest.empty()) throw "a tile holds eight rows";
    }
    return set;
}

// The comment after each entry is the tile index it fills.
constexpr std::string_view cga_rows[13] = {
    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",  // 0
    "33333333 31111112 31333312 31311212 31311212 31322212 31111112 32222222",  // 1
    "33333333 30031002 30333302 33300232 31300212 30322202 30031002 32222222",  // 2
    "30000003 01031010 00311100 03131110 01113110 00111100 01011010 10000001",  // 3
    "10000001 02032020 00322200 03211220 02211220 00222200 02022020 10000001",  // 4
    "22333220 20333021 20333021 33333331 03333301 20333021 22030221 01111111",  // 5
    "11030110 10333012 03333302 33333332 00333002 10333012 10333012 02222222",  // 6
    "00000010 00002101 00022203 00222030 02220000 22200003 02000300 00000000",  // 7
    "02202200 22111220 01303100 13303310 13300310 13333310 01333100 30111030",  // 8
    "30222203 02222220 22022022 22222222 20222202 22000022 02200220 00222200",  // 9
    "00112200 01020120 10202022 12010202 20202022 22010202 02202020 00222200",  // 10
    "00002000 02000020 00200100 20131201 00213110 02021300 00000020 00120000",  // 11
    "20000202 02020010 10131100 02333112 01103200 00213120 02010020 00300102",  // 12
};

// Tile 7 has two digits per pixel: its row 1 ends in 1c, which the 16-colour mode shows as
// colour 12 (it keeps the low four bits).
constexpr std::string_view ega_rows[13] = {
    "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000",  // 0
    "ffffffff f7777778 f7ffff78 f7f77878 f7f77878 f7f88878 f7777778 f8888888",  // 1
    "ffffffff f00f7007 f0ffff07 fff807f7 f7f08777 f0f77707 f00f7007 f7777777",  // 2
    "e000000e 0a0ea0a0 00ebaa00 0ebeaa20 0aaaea20 00aaa200 0a0220b0 e000000b",  // 3
    "b000000b 0d0fd0d0 00fddd00 0fd33d50 0dd3bd50 00ddd500 0d0550d0 b0000003",  // 4
    "cc7f7cc0 c07f7048 c07f7048 7fffff78 c7fff748 c07f7048 c4474448 08888888",  // 5
    "aaa7aaa0 a07f7028 a7fff728 7fffff78 a07f7028 a07f7028 a27f7228 08888888",  // 6
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): a tile too long for one line
    "0000000000000700 000000000c07001c 0000000c0404000e 00000c0404000e00 000c040400000000 "
    "0c0404000000000e 00040000000e0000 0000000000000000",                       // 7
    "0ee0ee80 eebbbee8 0bf0f380 bff0ff38 bff00f38 bfffff38 0bfff380 e03330e8",  // 8
    "e0cccc0e 0c4444c0 c4844844 c44cc444 c8444484 c4800844 04488440 00444400",  // 9
    "00eecc00 0e8c8e40 e8c8c844 ec8e8c84 c8c8c844 cc8e8484 04484840 00444400",  // 10
    "00004000 0c0000c0 00c00e00 c0efec0e 00cefee0 0c0cef00 000000c0 00ec0000",  // 11
    "40000c04 0c0c00e0 e0efee00 0cfffeec 0ee0fc00 00cefec0 0c0e0040 00f00e04",  // 12
};

// Every row in this table has sixteen characters, so each pixel is a two-digit value from 0 to
// 255. The split entries are adjacent literals, so each pair joins into one string.
constexpr std::string_view vga_rows[13] = {
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): a tile too long for one line
    "0000000000000000 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
    "0000000000000000 0000000000000000 0000000000000000",  // 0
    "0f0f1e1e1d1d1c1c 0f1a1a191918181b 1e1a0f0f1e1e171b 1e190f1a171d171a 1d191e17191d161a "
    "1d181e1d1d1c1619 1c18171716161519 1c1b1b1a1a191918",  // 1
    "0f0f1e1e1d1d1c1c 0f00001f1a00001b 1e000f0f1e1e001b 1e1f0f17001d1e1a 1d1a1e00171d1a1a "
    "1d001e1d1d1c0019 1c00001e1a000019 1c1b1b1a1a191918",  // 2
    "2c0000000000002c 002d002d2e002d00 00002d33322f0000 002d332b2e300200 002e322e2b2d0200 "
    "00002f302d020000 002d000202003300 2c00000000000034",  // 3
    "640000000000000b 000d001e0d000d00 00000f0d0d0d0000 001e0d7c030d0500 000d0d030b0d0500 "
    "00000d0d0d050000 000d000505000d00 0b00000000000003",  // 4
    "0c0c1d0f1d0c0c00 0c001c0f1c000408 0c001b0f1b000408 1e0f0f0f0f0f1e08 0c1d1f0f0f1d0408 "
    "0c001c0f1c000408 0c04041b04040408 0008080808080808",  // 5
    "0a0a0a1b0a0a0a00 0a001c0f1c000208 0a1d0f0f0f1d0208 1e0f0f0f0f0f1e08 0a001b0f1b000208 "
    "0a001c0f1c000208 0a021d0f1d020208 0008080808080808",  // 6
    "0000000000001b00 000000000c19001c 0000000c0470000e 00000c0470000e00 000c047000000000 "
    "0c0470000000002b 00700000002b0000 0000000000000000",  // 7
    "002b2a000e2b0800 0e2b0b0b0b2b2a08 000b1c001d030800 0b1c1d001e1e0308 0b1d1d00001f0308 "
    "0b1d1e1e1f1f0308 000b1e1f1f030800 2b00030303002b08",  // 8
    "2c002b2b2b2b002c 002b2a2a2a2a2b00 2b2a162a2a162a04 2b2a282b2b292904 2b16282828281628 "
    "2b2a151414152804 0004291616280400 0000042928040000",  // 9
    "00002c2c2b2b0000 002c192b182b2a00 2c192b182a172904 2c2b182b17290804 2b182a1729080404 "
    "2b2a172b08040804 002a290804080400 0000040404040000",  // 10
    "0000000004000000 002b000000000c00 00000c00000e0000 0c002b0f0e0c002b 00000c0e0f0e2b00 "
    "000c000c0e0f0000 0000000000000c00 00002b0c00000000",  // 11
    "04000000000c0004 000c000c00000e00 0e002b0f0e2b0000 000c0f0f0f0e0e0c 002b0e000f0c0000 "
    "00000c0e0f0e0c00 000c002b00000400 00000f00000e0004",  // 12
};

}  // namespace

// A malformed table therefore shows up as a compile error, not as a fault at start-up.
constexpr tile_set cga_tiles = parse_tiles(cga_rows);
constexpr tile_set ega_tiles = parse_tiles(ega_rows);
constexpr tile_set vga256_tiles = parse_tiles(vga_rows);

}  // namespace zarpel
