#include "platform/hosts/web/browser_page.h"

#include <emscripten.h>

// Each call goes to Module.zarpelPage, the page's script (web/zarpel-page.js); these only
// move values between the program's memory and the page.
// NOLINTBEGIN
EM_JS(int, zp_next_event, (char* key, int key_len, char* code, int code_len, int* info), {
    const e = Module.zarpelPage.takeEvent();
    if (!e) return 0;
    stringToUTF8(e.key, key, key_len);
    stringToUTF8(e.code, code, code_len);
    const i = info >> 2;
    HEAP32[i] = e.type;
    HEAP32[i + 1] = e.shift ? 1 : 0;
    HEAP32[i + 2] = e.ctrl ? 1 : 0;
    HEAP32[i + 3] = e.alt ? 1 : 0;
    HEAP32[i + 4] = e.repeat ? 1 : 0;
    return 1;
});
EM_JS(void, zp_show, (const void* pixels, int w, int h, const void* palette, int colors), {
    Module.zarpelPage.show(HEAPU8.subarray(pixels, pixels + w * h), w, h,
                           HEAPU32.subarray(palette >> 2, (palette >> 2) + colors));
});
EM_JS(void, zp_print, (const char* text, int n),
      { Module.zarpelPage.print(UTF8ToString(text, n)); });
EM_JS(int, zp_audio, (double* out), {
    const c = Module.zarpelPage.audioClock();
    if (!c) return 0;
    const i = out >> 3;
    HEAPF64[i] = c.rate;
    HEAPF64[i + 1] = c.frameNow;
    HEAPF64[i + 2] = c.heardMs;
    return 1;
});
EM_JS(void, zp_play, (const float* samples, int n, double first_frame),
      { Module.zarpelPage.play(HEAPF32.slice(samples >> 2, (samples >> 2) + n), first_frame); });
EM_JS(int, zp_utc_offset_s, (), { return -new Date().getTimezoneOffset() * 60; });
EM_JS(double, zp_calendar_ms, (), { return Date.now(); });
// Returns to the browser's event loop; the page ends the sleep early when an event comes.
EM_ASYNC_JS(void, zp_sleep, (int ms), { await Module.zarpelPage.sleep(ms); });
// NOLINTEND

namespace zarpel::host::web {

namespace {

class browser final : public page {
  public:
    double now_ms() override { return emscripten_get_now(); }
    void sleep_ms(int ms) override { zp_sleep(ms); }

    bool next_event(page_event& out) override {
        char key[64];
        char code[64];
        int info[5] = {};
        if (zp_next_event(key, sizeof key, code, sizeof code, info) == 0) return false;
        out.type = static_cast<page_event::kind>(info[0]);
        out.key = key;
        out.code = code;
        out.mod = modifiers{info[1] != 0, info[2] != 0, info[3] != 0};
        out.repeat = info[4] != 0;
        return true;
    }

    void show(const frame& f) override {
        zp_show(f.pixels, f.width, f.height, f.palette, f.colors);
    }
    void print(std::string_view text) override {
        zp_print(text.data(), static_cast<int>(text.size()));
    }
    double calendar_ms() override { return zp_calendar_ms(); }
    int utc_offset_s() override { return zp_utc_offset_s(); }

    bool audio(audio_clock& out) override {
        double v[3] = {};
        if (zp_audio(v) == 0) return false;
        out.rate = static_cast<int>(v[0]);
        out.frame_now = static_cast<std::int64_t>(v[1]);
        out.heard_ms = v[2];
        return true;
    }

    void play(const float* samples, int n, std::int64_t first_frame) override {
        zp_play(samples, n, static_cast<double>(first_frame));
    }
};

}  // namespace

page& browser_page() {
    static browser the_page;
    return the_page;
}

}  // namespace zarpel::host::web
