/*
 * Runs the host interface on a virtual machine clock, now_, which only waits move forward.
 * Scripted keys and away stretches are kept in time order and used up through the cursors
 * next_key_ and next_away_, while snapshots are sorted and erased as the clock passes them. Every
 * forward step goes through advance_to, which writes due snapshots from the stored picture before
 * moving now_ and throws past the time limit. away_before lives through each stretch, telling
 * away_ when the window left and came back, so program time stands still meanwhile.
 */
#include "platform/hosts/headless/headless_host.h"

#include <algorithm>
#include <limits>

namespace zarpel::host {

headless::headless(std::int64_t calendar_start_us) : calendar_start_(calendar_start_us) {}

// The search starts at next_key_, so keys already handed out stay put; a press earlier than the
// last key given lands at the cursor and is handed out at the next poll.
void headless::press(std::uint64_t at_ms, std::uint8_t ascii, std::uint8_t scan) {
    scripted_key k{at_ms * 1000, key_event{ascii, scan}};
    // Keep the script in time order; presses at the same time keep their order.
    auto pos = std::upper_bound(
        keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), k,
        [](const scripted_key& a, const scripted_key& b) { return a.at_us < b.at_us; });
    keys_.insert(pos, k);
}

// stable_sort keeps shots scripted for the same time in the order they were asked for.
void headless::snapshot_at(std::uint64_t at_ms, std::string png_path) {
    shots_.push_back(scripted_shot{at_ms * 1000, std::move(png_path)});
    std::stable_sort(
        shots_.begin(), shots_.end(),
        [](const scripted_shot& a, const scripted_shot& b) { return a.at_us < b.at_us; });
}

void headless::away_at(std::uint64_t at_ms, std::uint64_t for_ms) {
    away_stretch a{at_ms * 1000, (at_ms + for_ms) * 1000};
    auto pos = std::upper_bound(
        aways_.begin() + static_cast<std::ptrdiff_t>(next_away_), aways_.end(), a,
        [](const away_stretch& x, const away_stretch& y) { return x.from_us < y.from_us; });
    aways_.insert(pos, a);
}

// Checks every stretch, those already lived through included, so keys anywhere inside any stretch
// count.
bool headless::inside_away(std::uint64_t t) const {
    return std::any_of(aways_.begin(), aways_.end(),
                       [t](const away_stretch& a) { return t >= a.from_us && t < a.until_us; });
}

// Keys inside a stretch are dropped for good by moving the cursor past them.
void headless::skip_keys_while_away() {
    while (next_key_ < keys_.size() && inside_away(keys_[next_key_].at_us)) ++next_key_;
}

bool headless::away_before(std::uint64_t t) {
    // With the pause off nothing is lived through here, so waits go straight to their deadline,
    // though keys inside stretches are still skipped.
    if (!pause_away_ || next_away_ >= aways_.size() || aways_[next_away_].from_us > t) return false;
    const away_stretch a = aways_[next_away_++];
    // A wait that begins inside the stretch starts it now, so the clock never goes back.
    advance_to(std::max(now_, a.from_us));
    away_.leave(now_);
    advance_to(std::max(now_, a.until_us));
    away_.come_back(now_);
    return true;
}

void headless::advance_to(std::uint64_t t) {
    // Shots due before t see the picture as it stood then.
    while (!shots_.empty() && shots_.front().at_us <= t) {
        // A failed write throws and leaves the shot queued; nothing has been presented yet counts
        // as a failure.
        if (!write_png(shots_.front().path))
            throw std::runtime_error("cannot write " + shots_.front().path);
        shots_.erase(shots_.begin());
    }
    // Shots up to t are already written when this throws, and now_ stays where it was.
    if (t > limit_us_) throw script_exhausted("virtual time limit reached");
    now_ = std::max(now_, t);
}

void headless::wait_until(std::uint64_t deadline_us) {
    if (deadline_us == std::numeric_limits<std::uint64_t>::max()) {
        for (;;) {
            skip_keys_while_away();
            if (next_key_ >= keys_.size())
                throw script_exhausted("waiting for a key, none scripted");
            const std::uint64_t key_at = std::max(now_, keys_[next_key_].at_us);
            // After the stretch, keys that fell inside it are skipped again and the next key is
            // looked up afresh.
            if (away_before(key_at)) continue;
            advance_to(key_at);
            return;
        }
    }
    for (;;) {
        // The program's deadline on the machine's clock, pushed back by each stretch away.
        const std::uint64_t wall = pause_away_ ? away_.raw_us(deadline_us) : deadline_us;
        // Lived through a stretch, the wall deadline is recomputed and lies later: a program
        // deadline of 1000 ms with an away at 500 ms for 300 ms becomes 1300 ms.
        if (away_before(wall)) continue;
        advance_to(wall);
        return;
    }
}

bool headless::poll_key(key_event& out) {
    skip_keys_while_away();
    // At most one key per call, and only once the clock has reached its time.
    if (next_key_ < keys_.size() && keys_[next_key_].at_us <= now_) {
        out = keys_[next_key_++].key;
        return true;
    }
    return false;
}

void headless::speaker(std::uint32_t hz, std::uint64_t at_us) {
    speaker_.push_back({at_us, hz});
}

void headless::present(const frame& f) {
    ++presents_;
    const std::size_t w = std::size_t(std::max(f.width, 0));
    const std::size_t size = w * std::size_t(std::max(f.height, 0));
    // A frame of the same size copies only the reported rows: with height 200 and changed rows 10
    // to 20, rows 10 through 19 are copied and the rest keep the old picture.
    if (f.width == picture_.width && f.height == picture_.height &&
        picture_.pixels.size() == size) {
        // Only the rows the frame says may have changed: every picture test then shows a
        // change the drawing failed to report.
        const int y0 = std::clamp(f.changed_y0, 0, f.height);
        // Clamping y1 to at least y0 turns a reversed range into an empty copy.
        const int y1 = std::clamp(f.changed_y1, y0, f.height);
        std::copy(f.pixels + std::size_t(y0) * w, f.pixels + std::size_t(y1) * w,
                  picture_.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t(y0) * w));
    } else {
        picture_.width = f.width;
        picture_.height = f.height;
        picture_.pixels.assign(f.pixels, f.pixels + size);
    }
    picture_.palette.assign(f.palette, f.palette + f.colors);
}

bool headless::write_png(const std::string& path) const {
    if (picture_.width == 0) return false;
    return zarpel::host::write_png(path, picture_.width, picture_.height, picture_.pixels.data(),
                                   picture_.palette.data(),
                                   static_cast<int>(picture_.palette.size()));
}

}  // namespace zarpel::host
