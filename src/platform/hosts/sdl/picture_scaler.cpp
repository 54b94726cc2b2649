#include "platform/hosts/sdl/picture_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarpel::host {

namespace {

// a and b mixed, b weighing w of 256, in each of the three channels at once.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = ((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8;
    const std::uint32_t g = ((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8;
    return (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

}  // namespace

void picture_scaler::make_taps(std::vector<tap>& taps, std::vector<int>& first,
                               std::vector<int>& last, int out_n, int fb_n, int prescale,
                               bool smooth) {
    taps.assign(static_cast<std::size_t>(out_n), tap{});
    first.assign(static_cast<std::size_t>(fb_n), out_n);
    last.assign(static_cast<std::size_t>(fb_n), -1);
    const int texels = fb_n * prescale;
    for (int o = 0; o < out_n; ++o) {
        tap t;
        if (!smooth) {
            // The pixel under the output pixel's centre.
            t.a = t.b =
                static_cast<int>((std::int64_t{o} * 2 + 1) * fb_n / (std::int64_t{out_n} * 2));
        } else {
            // Linear filtering of the pre-scaled picture, sampled at the output pixel's centre.
            const double u = (o + 0.5) * texels / out_n - 0.5;
            const int i0 = static_cast<int>(std::floor(u));
            const double f = u - i0;
            t.a = std::clamp(i0, 0, texels - 1) / prescale;
            t.b = std::clamp(i0 + 1, 0, texels - 1) / prescale;
            t.w = t.a == t.b ? 0 : static_cast<std::uint32_t>(std::lround(f * 256));
            if (t.w == 0) t.b = t.a;
            if (t.w == 256) {
                t.a = t.b;
                t.w = 0;
            }
        }
        taps[static_cast<std::size_t>(o)] = t;
        for (int x = t.a; x <= t.b; ++x) {
            first[static_cast<std::size_t>(x)] = std::min(first[static_cast<std::size_t>(x)], o);
            last[static_cast<std::size_t>(x)] = std::max(last[static_cast<std::size_t>(x)], o);
        }
    }
}

void picture_scaler::set_window(int window_w, int window_h, scaling mode) {
    window_w = std::max(window_w, 1);
    window_h = std::max(window_h, 1);
    if (window_w == window_w_ && window_h == window_h_ && mode == mode_) return;
    window_w_ = window_w;
    window_h_ = window_h;
    mode_ = mode;
    placed_ = false;
}

void picture_scaler::set_target(std::uint32_t* pixels, int pitch) {
    if (pixels == target_ && (pixels == nullptr || pitch == target_pitch_)) return;
    target_ = pixels;
    target_pitch_ = pitch;
    placed_ = false;
}

void picture_scaler::place() {
    layout_ = compute_layout(window_w_, window_h_, fb_w_, fb_h_, mode_);
    make_taps(cols_, col_first_, col_last_, layout_.out.w, fb_w_, layout_.prescale_x,
              layout_.smooth_x);
    make_taps(rows_, row_first_, row_last_, layout_.out.h, fb_h_, layout_.prescale_y,
              layout_.smooth_y);
    if (target_ == nullptr) {
        canvas_.assign(std::size_t(window_w_) * std::size_t(window_h_), 0u);
    } else {
        // Only the margins: the picture's own rectangle is drawn whole next.
        std::vector<std::uint32_t>().swap(canvas_);
        const int x0 = std::clamp(layout_.out.x, 0, window_w_);
        const int x1 = std::clamp(layout_.out.x + layout_.out.w, x0, window_w_);
        const int y0 = std::clamp(layout_.out.y, 0, window_h_);
        const int y1 = std::clamp(layout_.out.y + layout_.out.h, y0, window_h_);
        for (int y = 0; y < window_h_; ++y) {
            if (y < y0 || y >= y1) {
                std::fill_n(row(y), window_w_, 0u);
            } else {
                std::fill_n(row(y), x0, 0u);
                std::fill_n(row(y) + x1, window_w_ - x1, 0u);
            }
        }
    }
    placed_ = true;
}

void picture_scaler::draw(int ox0, int ox1, int oy0, int oy1) {
    // The picture may reach past a window smaller than the window's minimum size.
    const int cx0 = std::max(ox0, -layout_.out.x);
    const int cx1 = std::min(ox1, window_w_ - layout_.out.x);
    const int cy0 = std::max(oy0, -layout_.out.y);
    const int cy1 = std::min(oy1, window_h_ - layout_.out.y);
    if (cx0 >= cx1) return;
    const std::size_t n = std::size_t(cx1 - cx0);
    // Each framebuffer row is scaled across once, into one of two rows kept for the output
    // rows that blend it; an output row then mixes two of them, or copies one.
    wide_[0].resize(n);
    wide_[1].resize(n);
    int held[2] = {-1, -1};  // the framebuffer row in each
    // The slot holding fb_y, scaled into the slot other than keep (-1: the older) if need be.
    auto across = [&](int fb_y, int keep) -> int {
        for (int k = 0; k < 2; ++k)
            if (held[k] == fb_y) return k;
        const int k = keep >= 0 ? 1 - keep : (held[0] < held[1] ? 0 : 1);
        held[k] = fb_y;
        const std::uint32_t* in = rgb_.data() + std::size_t(fb_y) * std::size_t(fb_w_);
        std::uint32_t* out = wide_[k].data();
        for (int ox = cx0; ox < cx1; ++ox) {
            const tap& tx = cols_[static_cast<std::size_t>(ox)];
            out[ox - cx0] = tx.w == 0 ? in[tx.a] : mix(in[tx.a], in[tx.b], tx.w);
        }
        return k;
    };
    for (int oy = cy0; oy < cy1; ++oy) {
        const tap& ty = rows_[static_cast<std::size_t>(oy)];
        std::uint32_t* out = row(layout_.out.y + oy) + layout_.out.x + cx0;
        if (oy > cy0) {
            // Most rows of a blown-up picture repeat the row above.
            const tap& above = rows_[static_cast<std::size_t>(oy - 1)];
            if (above.a == ty.a && above.b == ty.b && above.w == ty.w) {
                std::copy_n(row(layout_.out.y + oy - 1) + layout_.out.x + cx0, n, out);
                continue;
            }
        }
        const int a = across(ty.a, -1);
        const std::uint32_t* top = wide_[a].data();
        if (ty.w == 0) {
            std::copy_n(top, n, out);
            continue;
        }
        const std::uint32_t* bottom = wide_[across(ty.b, a)].data();
        for (std::size_t i = 0; i < n; ++i) out[i] = mix(top[i], bottom[i], ty.w);
    }
}

const std::vector<rect>& picture_scaler::redraw_all() {
    dirty_.clear();
    if (!has_picture() || window_w_ == 0) return dirty_;
    place();
    draw(0, layout_.out.w, 0, layout_.out.h);
    dirty_.push_back(rect{0, 0, window_w_, window_h_});
    return dirty_;
}

const std::vector<rect>& picture_scaler::update(const std::uint8_t* pixels, int width, int height,
                                                const std::uint32_t* palette, int colors,
                                                int from_row, int to_row) {
    const std::size_t count = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    auto colour = [&](std::uint8_t index) {
        return index < colors ? palette[index] & 0xFFFFFFu : 0u;
    };
    const bool same_palette = palette_.size() == std::size_t(std::max(colors, 0)) &&
                              std::equal(palette_.begin(), palette_.end(), palette);
    if (width != fb_w_ || height != fb_h_ || !same_palette || !placed_) {
        if (width != fb_w_ || height != fb_h_) placed_ = false;
        fb_w_ = width;
        fb_h_ = height;
        indices_.assign(pixels, pixels + count);
        palette_.assign(palette, palette + std::max(colors, 0));
        rgb_.resize(count);
        for (std::size_t i = 0; i < count; ++i) rgb_[i] = colour(indices_[i]);
        if (count == 0) {
            dirty_.clear();
            return dirty_;
        }
        return redraw_all();
    }

    // The changes, found in strips of STRIP rows and columns of TILE pixels: a strip's changed
    // tiles, run by run, each run as high as the strip's changed rows. Runs with the same
    // columns in strips next to each other are one rectangle. So the worm's head and tail in
    // the same rows are two small rectangles, not the whole span between them. Everything is
    // taken in before anything is drawn, as an output row blends two framebuffer rows.
    constexpr int TILE = 8;
    constexpr int STRIP = 8;
    const int tiles = (fb_w_ + TILE - 1) / TILE;
    changed_.assign(std::size_t(tiles), 0);
    found_.clear();
    const int from = std::clamp(from_row, 0, fb_h_);
    const int to = std::clamp(to_row, from, fb_h_);
    for (int strip = from - from % STRIP; strip < to; strip += STRIP) {
        const int y_end = std::min(to, strip + STRIP);
        int first_row = -1, last_row = -1;
        for (int y = std::max(strip, from); y < y_end; ++y) {
            const std::uint8_t* now = pixels + std::size_t(y) * std::size_t(fb_w_);
            std::uint8_t* was = indices_.data() + std::size_t(y) * std::size_t(fb_w_);
            if (std::memcmp(now, was, std::size_t(fb_w_)) == 0) continue;
            if (first_row < 0) first_row = y;
            last_row = y;
            std::uint32_t* rgb_row = rgb_.data() + std::size_t(y) * std::size_t(fb_w_);
            for (int t = 0; t < tiles; ++t) {
                const int x0 = t * TILE;
                const int n = std::min(TILE, fb_w_ - x0);
                if (std::memcmp(now + x0, was + x0, std::size_t(n)) == 0) continue;
                changed_[std::size_t(t)] = 1;
                for (int x = x0; x < x0 + n; ++x) {
                    was[x] = now[x];
                    rgb_row[x] = colour(now[x]);
                }
            }
        }
        if (first_row < 0) continue;
        const std::size_t above_end = found_.size();
        for (int t = 0; t < tiles;) {
            if (changed_[std::size_t(t)] == 0) {
                ++t;
                continue;
            }
            const int t0 = t;
            while (t < tiles && changed_[std::size_t(t)] != 0) changed_[std::size_t(t++)] = 0;
            const band b{t0 * TILE, std::min(fb_w_, t * TILE) - 1, first_row, last_row};
            // The same columns, on from a rectangle that ends on the row above: one rectangle.
            bool joined = false;
            for (std::size_t k = 0; k < above_end && !joined; ++k) {
                band& above = found_[k];
                if (above.x0 == b.x0 && above.x1 == b.x1 && above.y1 + 1 == b.y0) {
                    above.y1 = b.y1;
                    joined = true;
                }
            }
            if (!joined) found_.push_back(b);
        }
    }

    dirty_.clear();
    for (const band& b : found_) {
        int ox0 = layout_.out.w, ox1 = -1, oy0 = layout_.out.h, oy1 = -1;
        for (int x = b.x0; x <= b.x1; ++x) {
            ox0 = std::min(ox0, col_first_[static_cast<std::size_t>(x)]);
            ox1 = std::max(ox1, col_last_[static_cast<std::size_t>(x)]);
        }
        for (int y = b.y0; y <= b.y1; ++y) {
            oy0 = std::min(oy0, row_first_[static_cast<std::size_t>(y)]);
            oy1 = std::max(oy1, row_last_[static_cast<std::size_t>(y)]);
        }
        if (ox0 > ox1 || oy0 > oy1) continue;  // a change no output pixel samples
        draw(ox0, ox1 + 1, oy0, oy1 + 1);
        // In window coordinates, inside the window.
        const int x0 = std::max(0, layout_.out.x + ox0);
        const int y0 = std::max(0, layout_.out.y + oy0);
        const int x1 = std::min(window_w_, layout_.out.x + ox1 + 1);
        const int y1 = std::min(window_h_, layout_.out.y + oy1 + 1);
        if (x0 < x1 && y0 < y1) dirty_.push_back(rect{x0, y0, x1 - x0, y1 - y0});
    }
    return dirty_;
}

}  // namespace zarpel::host
