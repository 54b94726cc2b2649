/*
 * Connects the host's page and local_storage interfaces to the page's script and the browser's
 * localStorage through the EM_JS functions above the namespace. Values cross the boundary through
 * the program's heap: strings are written as UTF-8 into buffers the caller sizes, and numbers go
 * through int and double arrays whose byte addresses are shifted into HEAP32 or HEAPF64 indexes.
 * Reading a stored item takes two calls, one for its byte size and then one for the copy.
 * browser_page and browser_storage each hand out one function-local instance.
 */
#include "platform/hosts/web/browser_page.h"

#include <emscripten.h>

#include <string>
#include <utility>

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
// The subarrays are views onto the program's memory, not copies, and palette >> 2 turns a byte
// address into a 32-bit index, so the palette must be 4-byte aligned.
EM_JS(void, zp_show, (const void* pixels, int w, int h, const void* palette, int colors), {
    Module.zarpelPage.show(HEAPU8.subarray(pixels, pixels + w * h), w, h,
                           HEAPU32.subarray(palette >> 2, (palette >> 2) + colors));
});
EM_JS(void, zp_print, (const char* text, int n),
      { Module.zarpelPage.print(UTF8ToString(text, n)); });
// out >> 3 indexes HEAPF64, so out must be 8-byte aligned; it returns 0 and leaves out alone when
// the page offers no audio clock.
EM_JS(int, zp_audio, (double* out), {
    const c = Module.zarpelPage.audioClock();
    if (!c) return 0;
    const i = out >> 3;
    HEAPF64[i] = c.rate;
    HEAPF64[i + 1] = c.frameNow;
    HEAPF64[i + 2] = c.heardMs;
    return 1;
});
EM_JS(void, zp_start_speaker, (double level, int small_speaker, double latency_us),
      { Module.zarpelPage.startSpeaker(level, small_speaker, latency_us); });
EM_JS(void, zp_speaker, (double hz, double at_us, double frame, double heard_us),
      { Module.zarpelPage.speaker(hz, at_us, frame, heard_us); });
EM_JS(void, zp_stop_speaker, (), { Module.zarpelPage.stopSpeaker(); });
// getTimezoneOffset gives minutes as UTC minus local time, so negating it gives seconds east of
// UTC: at UTC+2 it is -120, which becomes 7200.
EM_JS(int, zp_utc_offset_s, (), { return -new Date().getTimezoneOffset() * 60; });
EM_JS(double, zp_calendar_ms, (), { return Date.now(); });
// The page's local storage. Reading it or writing it throws where the browser forbids it
// (storage turned off, a full quota): that comes back as the error's text.
EM_JS(int, zp_storage_size, (const char* key, char* error, int error_len), {
    try {
        // This returns -1 for an absent item, -2 with the error text when access throws, and
        // otherwise the item's length in UTF-8 bytes, which is not its length in JavaScript
        // characters.
        const v = localStorage.getItem(UTF8ToString(key));
        // Two equals signs: clang-format splits three into "== =".
        return v == null ? -1 : lengthBytesUTF8(v);
    } catch (e) {
        stringToUTF8(String(e.message || e), error, error_len);
        return -2;
    }
});
// This call has no try: an absent item copies an empty string, and stringToUTF8 writes at most
// out_len bytes including the NUL, so out_len must be the size plus one.
EM_JS(void, zp_storage_copy, (const char* key, char* out, int out_len),
      { stringToUTF8(localStorage.getItem(UTF8ToString(key)) || String(), out, out_len); });
// value_len < 0 removes the item. The text is decoded whole: a damaged one may hold a NUL.
EM_JS(int, zp_storage_set,
      (const char* key, const char* value, int value_len, char* error, int error_len), {
          try {
              if (value_len >= 0)
                  localStorage.setItem(UTF8ToString(key), new TextDecoder().decode(HEAPU8.slice(
                                                              value, value + value_len)));
              else
                  localStorage.removeItem(UTF8ToString(key));
              return 1;
          } catch (e) {
              stringToUTF8(String(e.message || e), error, error_len);
              return 0;
          }
      });
// Returns to the browser's event loop; the page ends the sleep early when an event comes.
EM_ASYNC_JS(void, zp_sleep, (int ms), { await Module.zarpelPage.sleep(ms); });
// NOLINTEND

namespace zarpel::host::web {

namespace {

class browser final : public page {
  public:
    double now_ms() override { return emscripten_get_now(); }
    void sleep_ms(int ms) override { zp_sleep(ms); }

    // The key and code are cut to 63 bytes plus a NUL, and info holds type, shift, ctrl, alt and
    // repeat in the order zp_next_event writes them; the type is cast as is, so the page's numbers
    // must match page_event::kind.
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

    // rate and frame_now come back as doubles and are truncated toward zero.
    bool audio(audio_clock& out) override {
        double v[3] = {};
        if (zp_audio(v) == 0) return false;
        out.rate = static_cast<int>(v[0]);
        out.frame_now = static_cast<std::int64_t>(v[1]);
        out.heard_ms = v[2];
        return true;
    }

    void start_speaker(const sound_settings& s) override {
        zp_start_speaker(s.level, s.small_speaker ? 1 : 0, static_cast<double>(s.latency_us));
    }
    // The 64-bit values reach the script as doubles, which are exact only up to 2^53.
    void speaker(std::uint32_t hz, std::uint64_t at_us, std::int64_t frame,
                 std::uint64_t heard_us) override {
        zp_speaker(hz, static_cast<double>(at_us), static_cast<double>(frame),
                   static_cast<double>(heard_us));
    }
    void stop_speaker() override { zp_stop_speaker(); }
};

class browser_local_storage final : public local_storage {
  public:
    found get(const std::string& key, std::string& value, std::string& error) override {
        char why[256] = {};
        // -2 means the access threw and why holds the message; -1 means no such item.
        const int size = zp_storage_size(key.c_str(), why, sizeof why);
        if (size == -2) {
            error = why;
            return found::failed;
        }
        if (size < 0) return found::no;
        // The same task as the size: nothing else of the page's can change the item between.
        std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
        zp_storage_copy(key.c_str(), buffer.data(), size + 1);
        buffer.resize(static_cast<std::size_t>(size));
        value = std::move(buffer);
        return found::yes;
    }
    bool set(const std::string& key, const std::string& value, std::string& error) override {
        return change(key, value.data(), static_cast<int>(value.size()), error);
    }
    bool remove(const std::string& key, std::string& error) override {
        return change(key, nullptr, -1, error);
    }

  private:
    // zp_storage_set returns nonzero on success; on failure the error is the thrown message, cut
    // to 255 bytes.
    static bool change(const std::string& key, const char* value, int size, std::string& error) {
        char why[256] = {};
        if (zp_storage_set(key.c_str(), value, size, why, sizeof why) != 0) return true;
        error = why;
        return false;
    }
};

}  // namespace

local_storage& browser_storage() {
    static browser_local_storage the_storage;
    return the_storage;
}

page& browser_page() {
    static browser the_page;
    return the_page;
}

}  // namespace zarpel::host::web
