/*
 * Records each graphics call as an entry in fake::calls, stamped with the virtual time.
 * cleardevice also blanks the shown picture, and bar keeps its right and bottom edges in text as
 * "right,bottom".
 */
#include "fakes.h"
#include "platform/graphics.h"
#include "platform/host.h"

namespace zarpel {

void cleardevice() {
    fake::call c{fake::op::clear};
    c.at_us = fake::now();
    fake::calls.push_back(c);
    fake::blank_screen();
}

void bar(int left, int top, int right, int bottom) {
    fake::call c{fake::op::bar};
    c.col = left;
    c.row = top;
    c.text = std::to_string(right) + "," + std::to_string(bottom);
    c.at_us = fake::now();
    fake::calls.push_back(c);
}

void outtextxy(int x, int y, const char* text) {
    fake::call c{fake::op::text};
    c.col = x;
    c.row = y;
    c.text = text;
    c.at_us = fake::now();
    fake::calls.push_back(c);
}

}  // namespace zarpel
