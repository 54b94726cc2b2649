// Recording and playback: hosts that stand between the program and another host.
//
// The recorder passes every call through to the host it wraps and writes down each answer
// that the quiet machine of recording.h would not have given. The player gives the program
// the recorded answers: headless, as fast as the machine goes, or paced on a real host
// whose clock, window and speaker it borrows, so that the session plays again at its own
// speed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/host.h"
#include "platform/hosts/record/recording.h"

namespace zarpel::record {

class recorder final : public zarpel::host::host {
  public:
    // Writes h, then the session, to out (already open). The header's model fields are
    // filled from inner's answers now.
    recorder(zarpel::host::host& inner, writer& out, header h);

    // The end line: the program finished with status.
    void finish(int status);
    const header& head() const { return head_; }

    std::uint64_t now_us() override;
    void wait_until(std::uint64_t deadline_us) override;
    bool poll_key(zarpel::host::key_event& out) override;
    void speaker(std::uint32_t hz, std::uint64_t at_us) override { inner_.speaker(hz, at_us); }
    void present(const zarpel::host::frame& f) override { inner_.present(f); }
    std::int64_t calendar_us() override;
    std::int32_t utc_offset_s() override;
    void console_write(std::string_view text) override { inner_.console_write(text); }
    bool has_display() override;
    int adapter() override;
    // The kept table the session started from is written down, so that a playback shows it
    // without the score file; the session's new scores are kept as in any game.
    bool kept_scores(std::uint16_t (&table)[6]) override;
    void scores_changed(const std::uint16_t (&table)[6]) override { inner_.scores_changed(table); }

  private:
    void note(kind k, entry e);
    void flush_if_due();
    // Calls inner through call; a close of the window there is written down.
    template <typename Call>
    void quit_if_asked(Call call);

    zarpel::host::host& inner_;
    writer& out_;
    header head_;
    model model_;
    std::uint64_t flushed_at_ = 0;
};

// Thrown out of the program when a playback has nothing more to give: the recording ends
// there (cut short), or the program asks for more than the session held (it has changed).
struct recording_over : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class player final : public zarpel::host::host {
  public:
    enum class pace { headless, real_time };
    // Plays rec. headless: inner only hears the speaker, pictures and console, unchanged.
    // real_time: inner's clock paces the waits, the speaker's times are moved onto it, and
    // a key pressed on inner ends the playback (Esc) or is ignored.
    player(const recording& rec, zarpel::host::host& inner, pace how);

    // Whether every recorded answer was given.
    bool all_given() const;
    std::uint64_t now() const { return model_.now; }

    std::uint64_t now_us() override;
    void wait_until(std::uint64_t deadline_us) override;
    bool poll_key(zarpel::host::key_event& out) override;
    void speaker(std::uint32_t hz, std::uint64_t at_us) override;
    void present(const zarpel::host::frame& f) override { inner_.present(f); }
    std::int64_t calendar_us() override;
    std::int32_t utc_offset_s() override;
    void console_write(std::string_view text) override { inner_.console_write(text); }
    bool has_display() override;
    int adapter() override;
    // The recorded table; a playback never reads or writes the score file.
    bool kept_scores(std::uint16_t (&table)[6]) override;

  private:
    const entry* answer(kind k);
    void check_within();
    // A time a damaged file may give that no session reaches: refused before the model or
    // the pace moves to it.
    void refuse_beyond(std::uint64_t t) const;
    void pace_to(std::uint64_t t);

    const recording& rec_;
    zarpel::host::host& inner_;
    pace how_;
    model model_;
    std::array<std::size_t, KINDS> next_{};
    // Real-time pacing: inner's clock minus the recorded clock.
    std::int64_t offset_ = 0;
};

}  // namespace zarpel::record
