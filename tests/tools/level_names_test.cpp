// The level names as the status line draws them: each must end clear of the lives symbols.
#include <gtest/gtest.h>

#include "level_text.h"
#include "platform/graphics.h"
#include "support/headless_session.h"
#include "tool_support.h"

namespace zarpel::testing {
namespace {

TEST(LevelNames, EndClearOfTheLivesSymbolsInTheSmallFont) {
    headless_session session;
    reset_graphics();
    registerfarbgifont(&small_font_data);
    registerfarbgidriver(&cga_driver_data);
    int driver = CGA, mode = CGAC1;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
    settextstyle(SMALL_FONT, HORIZ_DIR, 0);

    // The name starts at x 220; the first lives symbol at x 280. Leave a cell's width free.
    const auto plain = shipped_plain();
    for (int level = 0; level < mazefile::LEVELS; ++level) {
        const char* name =
            reinterpret_cast<const char*>(plain.data() + level * mazefile::RECORD_SIZE + 3);
        EXPECT_GT(textwidth(name), 0) << "level " << level + 1;
        EXPECT_LE(220 + textwidth(name), 280 - 8) << "level " << level + 1 << ": " << name;
    }
    closegraph();
    reset_graphics();
}

}  // namespace
}  // namespace zarpel::testing
