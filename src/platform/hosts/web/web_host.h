// The browser host: the program on the page's one thread, its waits yielding to the browser
// (the page's sleep returns to the event loop), the picture drawn on a canvas at most once
// a display refresh, keys from the page, and each speaker change sent at once to the page's
// audio node, which runs the shared synthesis on the audio clock.
//
// Everything the browser does is behind `page`, so that the host itself builds and is
// tested anywhere; browser_page.h supplies the real one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "platform/hosts/web/web_keys.h"

namespace zarpel::kept {
class score_keeper;
}

namespace zarpel::host::web {

struct page_event {
    enum kind { key_down, key_up, blur };
    kind type = key_down;
    std::string key;   // KeyboardEvent.key
    std::string code;  // KeyboardEvent.code
    modifiers mod;
    bool repeat = false;  // the browser's own repeat
};

// Where the audio device stands: it is processing frame `frame_now` (counted from the
// audio context's start), which will be heard at page time `heard_ms`.
struct audio_clock {
    int rate = 0;
    std::int64_t frame_now = 0;
    double heard_ms = 0;
};

// What the audio node's synthesis is made with.
struct sound_settings {
    double level = 0.25;
    bool small_speaker = false;
    // From a change's stamp to the moment it is heard.
    std::uint64_t latency_us = 0;
};

class page {
  public:
    virtual ~page() = default;
    // Monotonic milliseconds (performance.now()).
    virtual double now_ms() = 0;
    // Gives the browser the thread for about ms milliseconds.
    virtual void sleep_ms(int ms) = 0;
    virtual bool next_event(page_event& out) = 0;
    virtual void show(const frame& f) = 0;
    virtual void print(std::string_view text) = 0;
    virtual double calendar_ms() = 0;
    virtual int utc_offset_s() = 0;
    // False while the page has no running audio (not started, suspended, muted).
    virtual bool audio(audio_clock& out) = 0;
    // The audio node's synthesis starts afresh with these settings.
    virtual void start_speaker(const sound_settings& s) = 0;
    // The speaker plays hz (0: silent) from the stamp at_us on; audio frame `frame` is heard
    // at host time heard_us (this host's clock), which places the stamp on the audio clock.
    virtual void speaker(std::uint32_t hz, std::uint64_t at_us, std::int64_t frame,
                         std::uint64_t heard_us) = 0;
    // Silence from the node's next block on; later changes are dropped.
    virtual void stop_speaker() = 0;
};

struct settings {
    double level = 0.25;  // speaker level, 1.0 = full scale
    bool small_speaker = false;
    // The high-score table kept in the browser, or none (nothing read or written).
    kept::score_keeper* scores = nullptr;
};

class web_host final : public host {
  public:
    // From a change's stamp to the moment it is heard, on top of the device's own delay:
    // room for the program's wait ending late and the message reaching the audio thread,
    // which renders a few blocks at a time.
    static constexpr std::uint64_t AUDIO_LATENCY_US = 30'000;
    static constexpr std::uint64_t DRAW_PERIOD_US = 16'667;

    web_host(page& p, const settings& s);
    ~web_host() override;
    web_host(const web_host&) = delete;
    web_host& operator=(const web_host&) = delete;

    std::uint64_t now_us() override;
    void wait_until(std::uint64_t deadline_us) override;
    bool poll_key(key_event& out) override;
    void speaker(std::uint32_t hz, std::uint64_t at_us) override;
    void present(const frame& f) override;
    std::int64_t calendar_us() override;
    std::int32_t utc_offset_s() override;
    void console_write(std::string_view text) override;
    bool kept_scores(std::uint16_t (&table)[6]) override;
    void scores_changed(const std::uint16_t (&table)[6]) override;

    // The page wants the program to end (it is being left or started again): every wait
    // from now on ends it the normal way.
    void request_quit() { quit_ = true; }
    // The last picture onto the canvas; silence from the audio node's next block on.
    void finish();

  private:
    void service();
    void draw();

    page& page_;
    settings settings_;
    const double epoch_ms_;
    keyboard keyboard_;
    std::vector<key_event> fresh_;
    std::deque<key_event> keys_;
    std::uint64_t keys_arrived_ = 0;
    bool quit_ = false;

    frame latest_{};
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint32_t> palette_;
    bool frame_pending_ = false;
    std::uint64_t next_draw_us_ = 0;

    bool sounding_ = false;         // the audio node's synthesis has been started
    std::int64_t clock_frame_ = 0;  // audio frame clock_frame_ is heard at clock_heard_us_
    std::uint64_t clock_heard_us_ = 0;
    int polls_without_wait_ = 0;
};

}  // namespace zarpel::host::web
