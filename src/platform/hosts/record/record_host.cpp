#include "platform/hosts/record/record_host.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace zarpel::record {

namespace {

constexpr std::uint64_t FOREVER = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t FLUSH_EVERY_US = 1'000'000;
// A real-time playback that falls this far behind (a stalled machine) takes up from where
// it is, as the program's own waits do.
constexpr std::uint64_t STALL_US = 50'000;
// A program that runs on this long after its recording ended has gone another way.
constexpr std::uint64_t OVERRUN_US = 10ULL * 60 * 1'000'000;
constexpr std::uint8_t KEY_ESC = 27;

header with_model_start(zarpel::host::host& inner, header h) {
    h.clock_us = 0;
    h.calendar_base_us = 0;
    h.utc_offset_s = 0;
    h.display = inner.has_display();
    h.adapter = inner.adapter();
    return h;
}

}  // namespace

recorder::recorder(zarpel::host::host& inner, writer& out, header h)
    : inner_(inner), out_(out), head_(with_model_start(inner, std::move(h))), model_(head_) {
    out_.write_header(head_);
}

void recorder::note(kind k, entry e) {
    auto& since = model_.since[static_cast<std::size_t>(k)];
    e.skip = since;
    since = 0;
    out_.write_entry(k, e);
}

void recorder::flush_if_due() {
    if (model_.now - flushed_at_ < FLUSH_EVERY_US) return;
    flushed_at_ = model_.now;
    out_.flush(model_.now);
}

std::uint64_t recorder::now_us() {
    const std::uint64_t real = inner_.now_us();
    if (real != model_.now) {
        note(CLOCK, entry{0, static_cast<std::int64_t>(real - model_.now), {}, 0});
        model_.now = real;
    } else {
        ++model_.since[CLOCK];
    }
    return real;
}

template <typename Call>
void recorder::quit_if_asked(Call call) {
    try {
        call();
    } catch (const zarpel::host::quit_requested&) {
        // The window was closed here: a playback ends the program at this same call.
        note(QUIT, entry{});
        flushed_at_ = model_.now;
        out_.flush(model_.now);
        throw;
    }
    ++model_.since[QUIT];
}

void recorder::wait_until(std::uint64_t deadline_us) {
    // A wait for a key may be long: what is written so far goes to disk first.
    if (deadline_us == FOREVER) {
        flushed_at_ = model_.now;
        out_.flush(model_.now);
    }
    quit_if_asked([&] { inner_.wait_until(deadline_us); });
    model_.waited(deadline_us);
    flush_if_due();
}

bool recorder::poll_key(zarpel::host::key_event& out) {
    bool got = false;
    quit_if_asked([&] { got = inner_.poll_key(out); });
    if (!got) {
        ++model_.since[KEY];
        return false;
    }
    // When the key came on the recorded machine: a playback at real speed waits as long.
    note(KEY, entry{0, 0, out, inner_.now_us()});
    return true;
}

std::int64_t recorder::calendar_us() {
    const std::int64_t real = inner_.calendar_us();
    if (real != model_.calendar()) {
        const std::int64_t base = real - static_cast<std::int64_t>(model_.now);
        note(CALENDAR, entry{0, base - model_.calendar_base, {}, 0});
        model_.calendar_base = base;
    } else {
        ++model_.since[CALENDAR];
    }
    return real;
}

std::int32_t recorder::utc_offset_s() {
    const std::int32_t real = inner_.utc_offset_s();
    if (real != model_.utc) {
        note(ZONE, entry{0, real, {}, 0});
        model_.utc = real;
    } else {
        ++model_.since[ZONE];
    }
    return real;
}

bool recorder::has_display() {
    const bool real = inner_.has_display();
    if (real != model_.display) {
        note(DISPLAY, entry{0, real ? 1 : 0, {}, 0});
        model_.display = real;
    } else {
        ++model_.since[DISPLAY];
    }
    return real;
}

int recorder::adapter() {
    const int real = inner_.adapter();
    if (real != model_.adapter) {
        note(ADAPTER, entry{0, real, {}, 0});
        model_.adapter = real;
    } else {
        ++model_.since[ADAPTER];
    }
    return real;
}

bool recorder::kept_scores(std::uint16_t (&table)[6]) {
    if (!inner_.kept_scores(table)) {
        ++model_.since[SCORES];
        return false;
    }
    entry e;
    std::copy(std::begin(table), std::end(table), e.table.begin());
    note(SCORES, e);
    return true;
}

void recorder::finish(int status) {
    out_.finish(status, model_.now);
}

player::player(const recording& rec, zarpel::host::host& inner, pace how)
    : rec_(rec), inner_(inner), how_(how), model_(rec.head) {
    // The recorded clock's start is now on inner's: the first notes sound before any wait.
    if (how_ == pace::real_time)
        offset_ = static_cast<std::int64_t>(inner_.now_us()) -
                  static_cast<std::int64_t>(rec.head.clock_us);
}

bool player::all_given() const {
    for (std::size_t k = 0; k < KINDS; ++k)
        if (next_[k] != rec_.entries[k].size()) return false;
    return true;
}

const entry* player::answer(kind k) {
    const auto i = static_cast<std::size_t>(k);
    const auto& list = rec_.entries[i];
    if (next_[i] < list.size() && list[next_[i]].skip == model_.since[i]) {
        model_.since[i] = 0;
        return &list[next_[i]++];
    }
    ++model_.since[i];
    return nullptr;
}

void player::check_within() {
    if (!rec_.ended && model_.now > rec_.whole_until_us)
        throw recording_over("the recording is cut short");
    if (rec_.ended && model_.now > rec_.end_us + OVERRUN_US)
        throw recording_over("the program ran on long after the recorded session ended");
}

void player::refuse_beyond(std::uint64_t t) const {
    if (t > (rec_.ended ? rec_.end_us : rec_.whole_until_us) + OVERRUN_US)
        throw recording_over("the recording's times run far past its end");
}

void player::pace_to(std::uint64_t t) {
    if (how_ != pace::real_time) return;
    const auto target = static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + offset_);
    for (;;) {
        // Keys on the real machine: Esc ends the playback, the rest are not the program's.
        zarpel::host::key_event k;
        while (inner_.poll_key(k))
            if (k.ascii == KEY_ESC) throw zarpel::host::quit_requested{};
        const std::uint64_t real = inner_.now_us();
        if (real >= target) {
            if (real > target + STALL_US)
                offset_ = static_cast<std::int64_t>(real) - static_cast<std::int64_t>(t);
            return;
        }
        inner_.wait_until(target);
    }
}

std::uint64_t player::now_us() {
    if (const entry* e = answer(CLOCK)) {
        // Both within 2^62, so the sum cannot overflow.
        const std::int64_t t = static_cast<std::int64_t>(model_.now) + e->value;
        if (t < 0) throw recording_over("the recording's clock goes back before its start");
        refuse_beyond(static_cast<std::uint64_t>(t));
        model_.now = static_cast<std::uint64_t>(t);
    }
    return model_.now;
}

void player::wait_until(std::uint64_t deadline_us) {
    if (answer(QUIT) != nullptr) throw zarpel::host::quit_requested{};
    if (deadline_us == FOREVER) {
        // The program waits for a key: the next recorded one, at its time.
        const auto& keys = rec_.entries[KEY];
        if (next_[KEY] == keys.size())
            throw recording_over(rec_.ended ? "the program waits for a key the session never had"
                                            : "the recording is cut short");
        const std::uint64_t at = std::max(model_.now, keys[next_[KEY]].at_us);
        refuse_beyond(at);
        pace_to(at);
        // The polls between here and the key found nothing: the program only loops over
        // this wait until it comes, so the key is handed out at the next poll.
        model_.since[KEY] = keys[next_[KEY]].skip;
        return;
    }
    pace_to(std::max(model_.now, deadline_us));
    model_.waited(deadline_us);
    check_within();
}

bool player::poll_key(zarpel::host::key_event& out) {
    if (answer(QUIT) != nullptr) throw zarpel::host::quit_requested{};
    const entry* e = answer(KEY);
    if (e == nullptr) return false;
    out = e->key;
    return true;
}

void player::speaker(std::uint32_t hz, std::uint64_t at_us) {
    if (how_ == pace::real_time)
        at_us = static_cast<std::uint64_t>(static_cast<std::int64_t>(at_us) + offset_);
    inner_.speaker(hz, at_us);
}

std::int64_t player::calendar_us() {
    if (const entry* e = answer(CALENDAR)) model_.calendar_base += e->value;
    return model_.calendar();
}

std::int32_t player::utc_offset_s() {
    if (const entry* e = answer(ZONE)) model_.utc = static_cast<std::int32_t>(e->value);
    return model_.utc;
}

bool player::has_display() {
    if (const entry* e = answer(DISPLAY)) model_.display = e->value != 0;
    return model_.display;
}

int player::adapter() {
    if (const entry* e = answer(ADAPTER)) model_.adapter = static_cast<int>(e->value);
    return model_.adapter;
}

bool player::kept_scores(std::uint16_t (&table)[6]) {
    const entry* e = answer(SCORES);
    if (e == nullptr) return false;
    std::copy(e->table.begin(), e->table.end(), std::begin(table));
    return true;
}

}  // namespace zarpel::record
