#include "platform/hosts/headless/headless_host.h"

#include <algorithm>
#include <limits>

namespace zarpel::host {

headless::headless(std::int64_t calendar_start_us) : calendar_start_(calendar_start_us) {}

void headless::press(std::uint64_t at_ms, std::uint8_t ascii, std::uint8_t scan) {
    scripted_key k{at_ms * 1000, key_event{ascii, scan}};
    // Keep the script in time order; presses at the same time keep their order.
    auto pos = std::upper_bound(
        keys_.begin() + static_cast<std::ptrdiff_t>(next_key_), keys_.end(), k,
        [](const scripted_key& a, const scripted_key& b) { return a.at_us < b.at_us; });
    keys_.insert(pos, k);
}

void headless::snapshot_at(std::uint64_t at_ms, std::string png_path) {
    shots_.push_back(scripted_shot{at_ms * 1000, std::move(png_path)});
    std::stable_sort(
        shots_.begin(), shots_.end(),
        [](const scripted_shot& a, const scripted_shot& b) { return a.at_us < b.at_us; });
}

void headless::advance_to(std::uint64_t t) {
    // Shots due before t see the picture as it stood then.
    while (!shots_.empty() && shots_.front().at_us <= t) {
        if (!write_png(shots_.front().path))
            throw std::runtime_error("cannot write " + shots_.front().path);
        shots_.erase(shots_.begin());
    }
    if (t > limit_us_) throw script_exhausted("virtual time limit reached");
    now_ = std::max(now_, t);
}

void headless::wait_until(std::uint64_t deadline_us) {
    if (deadline_us == std::numeric_limits<std::uint64_t>::max()) {
        if (next_key_ >= keys_.size()) throw script_exhausted("waiting for a key, none scripted");
        advance_to(std::max(now_, keys_[next_key_].at_us));
        return;
    }
    advance_to(deadline_us);
}

bool headless::poll_key(key_event& out) {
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
    picture_.width = f.width;
    picture_.height = f.height;
    picture_.pixels.assign(f.pixels, f.pixels + std::size_t(f.width) * f.height);
    picture_.palette.assign(f.palette, f.palette + f.colors);
}

bool headless::write_png(const std::string& path) const {
    if (picture_.width == 0) return false;
    return zarpel::host::write_png(path, picture_.width, picture_.height, picture_.pixels.data(),
                                   picture_.palette.data(),
                                   static_cast<int>(picture_.palette.size()));
}

}  // namespace zarpel::host
