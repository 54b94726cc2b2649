#include "platform/dos.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/host.h"

namespace zarpel {

namespace {

// A wait that wakes later than this is a stall of the machine: it is dropped rather than
// raced after, so the music and the worm do not rush to catch up.
constexpr std::uint64_t STALL_US = 50'000;

std::uint64_t g_due_us = 0;
bool g_due_valid = false;

std::uint32_t g_rand_state = 1;

struct key_buffer {
    std::array<host::key_event, KEY_BUFFER_SIZE> keys{};
    int head = 0;
    int count = 0;
    // The second byte of a two-byte key, handed out by the next getch.
    int pending_scan = -1;
} g_keys;

idle_hook g_idle_hook = nullptr;

std::uint64_t g_waits = 0;

void pump_keys() {
    host::key_event ev;
    while (host::current().poll_key(ev)) {
        if (g_keys.count == KEY_BUFFER_SIZE) continue;  // a full buffer drops new keys
        g_keys.keys[(g_keys.head + g_keys.count) % KEY_BUFFER_SIZE] = ev;
        ++g_keys.count;
    }
}

void run_idle_hook() {
    if (g_idle_hook != nullptr) g_idle_hook();
}

// Brings the due time up to the host's clock when the program has fallen behind by more
// than a stall, or has not waited yet.
std::uint64_t catch_up_due() {
    std::uint64_t now = host::current().now_us();
    if (!g_due_valid || now > g_due_us + STALL_US) {
        g_due_us = now;
        g_due_valid = true;
    }
    return g_due_us;
}

}  // namespace

std::uint64_t waits_made() {
    return g_waits;
}

std::uint64_t due_time_us() {
    return catch_up_due();
}

void sound(int hz) {
    if (hz <= 18) return;
    host::current().speaker(static_cast<std::uint32_t>(hz), catch_up_due());
}

void nosound() {
    host::current().speaker(0, catch_up_due());
}

void delay(std::uint16_t ms) {
    run_idle_hook();
    if (ms == 0) return;
    ++g_waits;
    auto& h = host::current();
    std::uint64_t deadline = catch_up_due() + std::uint64_t{ms} * 1000;
    while (h.now_us() < deadline) h.wait_until(deadline);
    g_due_us = deadline;
}

int kbhit() {
    if (g_keys.pending_scan >= 0) return 1;
    run_idle_hook();
    pump_keys();
    return g_keys.count > 0 ? 1 : 0;
}

int getch() {
    if (g_keys.pending_scan >= 0) {
        int scan = g_keys.pending_scan;
        g_keys.pending_scan = -1;
        return scan;
    }
    pump_keys();
    if (g_keys.count == 0) {
        run_idle_hook();
        ++g_waits;
        auto& h = host::current();
        while (g_keys.count == 0) {
            h.wait_until(std::numeric_limits<std::uint64_t>::max());
            pump_keys();
        }
        // The program sat idle: its next wait starts from now.
        g_due_valid = false;
    }
    host::key_event ev = g_keys.keys[g_keys.head];
    g_keys.head = (g_keys.head + 1) % KEY_BUFFER_SIZE;
    --g_keys.count;
    if (ev.ascii == 0) g_keys.pending_scan = ev.scan;
    return ev.ascii;
}

void gettime(time_of_day* t) {
    auto& h = host::current();
    std::int64_t local_us = h.calendar_us() + std::int64_t{h.utc_offset_s()} * 1'000'000;
    constexpr std::int64_t DAY_US = 86'400LL * 1'000'000;
    std::int64_t of_day = ((local_us % DAY_US) + DAY_US) % DAY_US;
    std::int64_t hundredths = of_day / 10'000;
    t->ti_hund = static_cast<std::uint8_t>(hundredths % 100);
    std::int64_t secs = hundredths / 100;
    t->ti_sec = static_cast<std::uint8_t>(secs % 60);
    t->ti_min = static_cast<std::uint8_t>((secs / 60) % 60);
    t->ti_hour = static_cast<std::uint8_t>(secs / 3600);
}

std::int64_t time(std::int64_t* out) {
    std::int64_t us = host::current().calendar_us();
    std::int64_t secs = us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
    if (out != nullptr) *out = secs;
    return secs;
}

// A 32-bit linear congruential generator whose bits 16 to 30 are the result.
void srand(unsigned seed) {
    g_rand_state = seed;
}

int rand() {
    g_rand_state = g_rand_state * 22695477u + 1u;
    return static_cast<int>((g_rand_state >> 16) & 0x7FFFu);
}

int puts(const char* text) {
    auto& h = host::current();
    h.console_write(text);
    h.console_write("\n");
    return 0;
}

int printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return n;
    if (static_cast<std::size_t>(n) < sizeof small) {
        host::current().console_write(std::string_view(small, static_cast<std::size_t>(n)));
        return n;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<std::size_t>(n));
    host::current().console_write(big);
    return n;
}

int toupper(int c) {
    return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
}

char* utoa(unsigned value, char* buffer, int radix) {
    if (radix < 2 || radix > 36) radix = 10;
    char digits[40];
    int n = 0;
    do {
        unsigned d = value % static_cast<unsigned>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        value /= static_cast<unsigned>(radix);
    } while (value != 0);
    char* p = buffer;
    while (n > 0) *p++ = digits[--n];
    *p = '\0';
    return buffer;
}

char* itoa(int value, char* buffer, int radix) {
    // As the run-time did: a 16-bit value, signed only in radix 10.
    auto v16 = static_cast<std::int16_t>(value);
    if (radix == 10 && v16 < 0) {
        buffer[0] = '-';
        utoa(static_cast<unsigned>(-static_cast<int>(v16)), buffer + 1, 10);
        return buffer;
    }
    return utoa(static_cast<std::uint16_t>(v16), buffer, radix);
}

void exit(int status) {
    throw program_exit{status};
}

tick_hook game_tick_hook = nullptr;

std::uint64_t last_due_time_us() {
    return g_due_us;
}

void set_idle_hook(idle_hook hook) {
    g_idle_hook = hook;
}

void reset_dos() {
    g_idle_hook = nullptr;
    g_due_us = 0;
    g_due_valid = false;
    g_rand_state = 1;
    g_keys = key_buffer{};
    game_tick_hook = nullptr;
    g_waits = 0;
}

}  // namespace zarpel
