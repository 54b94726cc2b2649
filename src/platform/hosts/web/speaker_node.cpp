// The speaker synthesis on its own, for the page's audio node: a small module with no
// imports of its own that the node instantiates and drives from its audio thread.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/hosts/speaker/speaker_synth.h"

namespace {

using zarpel::host::speaker_synth;

constexpr int MAX_BLOCK = 1'024;
constexpr std::size_t CAPACITY = 4'096;  // changes waiting for their sample
alignas(speaker_synth) unsigned char storage[sizeof(speaker_synth)];
speaker_synth* synth = nullptr;
float block[MAX_BLOCK];

std::uint64_t to_us(double us) {
    return us <= 0 ? 0 : static_cast<std::uint64_t>(us);
}

}  // namespace

extern "C" {

__attribute__((used)) float* zs_block() {
    return block;
}

__attribute__((used)) void zs_start(int rate, double level, int small_speaker, double latency_us) {
    if (synth != nullptr) synth->~speaker_synth();
    speaker_synth::settings s;
    s.rate = rate;
    s.level = level;
    s.small_speaker = small_speaker != 0;
    s.latency_us = to_us(latency_us);
    s.capacity = CAPACITY;
    synth = new (storage) speaker_synth(s);
}

// The node's thread is the only one here: a full ring cannot wait for room, so the change
// is dropped, as a host without room would.
__attribute__((used)) void zs_change(std::uint32_t hz, double at_us) {
    if (synth != nullptr && synth->pending() < CAPACITY) synth->change(hz, to_us(at_us));
}

__attribute__((used)) void zs_stop() {
    if (synth != nullptr) synth->stop();
}

// n samples into zs_block(), the first of them heard at host time now_us.
__attribute__((used)) int zs_render(int n, double now_us) {
    if (synth == nullptr || n <= 0 || n > MAX_BLOCK) return 0;
    synth->render(block, n, to_us(now_us));
    return n;
}

// Samples by which phrases were moved later because a change came after its place.
__attribute__((used)) double zs_late_samples() {
    return synth == nullptr ? 0 : static_cast<double>(synth->get_stats().late_shift_samples);
}

}  // extern "C"
