// Demo games by the thousand: how deep the autopilot gets, how long it lives on each level
// and what it scores. Every tick is checked as in the level tests; a breach is printed and
// makes the exit status 1.
//
//   demo_stats [GAMES] [FIRST_SEED]     run in the folder that holds WORMSCRN.DAT
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "demo_run.h"

using namespace zarpel;

// Plays demo games on consecutive seeds, prints every fault each game reports, and tallies the
// scores, how deep each game went, each level's stays and how they ended, and the head cells where
// worms were destroyed. After all games it prints score figures, a per-level table and each
// level's six commonest destruction cells. The exit status is 1 when any fault was seen.
int main(int argc, char** argv) {
    const int games = argc > 1 ? std::atoi(argv[1]) : 3000;
    const unsigned first = argc > 2 ? unsigned(std::atoi(argv[2])) : 0;

    struct per_level {
        int visits = 0, starts = 0, down = 0, up = 0, destroyed = 0, time_up = 0, deepest = 0;
        double seconds = 0;
        long ticks = 0;
    };
    std::array<per_level, MAZE_LEVELS> lv{};
    std::array<std::map<std::pair<int, int>, int>, MAZE_LEVELS> deaths;  // by head cell
    std::array<int, 12> descended{};  // levels gone down below the start level, per game
    std::vector<int> scores;
    long faults = 0;
    double game_seconds = 0;
    auto t0 = std::chrono::steady_clock::now();

    for (int i = 0; i < games; ++i) {
        // Seeds wrap at 16 bits. With FIRST_SEED 65533 and 5 games, the seeds are 65533, 65534,
        // 65535, 0 and 1.
        const unsigned seed = (first + unsigned(i)) & 0xFFFF;
        auto g = demo::play_demo(seed);
        for (const auto& f : g.faults) std::printf("FAULT %s\n", f.c_str());
        faults += long(g.faults.size());
        scores.push_back(g.score);
        game_seconds += g.seconds;
        ++lv[std::size_t(g.start_level)].starts;
        ++lv[std::size_t(g.deepest)].deepest;
        // A game whose deepest level is above its start level counts in bucket 0, and one that
        // went 11 or more levels down counts in bucket 11.
        ++descended[std::size_t(std::clamp(g.deepest - g.start_level, 0, 11))];
        for (const auto& s : g.stays) {
            auto& l = lv[std::size_t(s.level)];
            ++l.visits;
            l.seconds += s.seconds;
            l.ticks += s.ticks;
            // Each comparison adds 1 only when the stay ended that way, so the leaving counts
            // share one pass.
            l.down += s.how == demo::leaving::down;
            l.up += s.how == demo::leaving::up;
            l.destroyed += s.how == demo::leaving::destroyed;
            if (s.how == demo::leaving::destroyed) ++deaths[std::size_t(s.level)][{s.col, s.row}];
            l.time_up += s.how == demo::leaving::time_up;
        }
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    std::sort(scores.begin(), scores.end());
    long total = 0;
    for (int s : scores) total += s;
    std::printf(
        "%d demo games from seed %u, %.1f s of play each on average, %.2f s to run them all\n",
        games, first, game_seconds / games, wall);
    std::printf("score: mean %.0f, median %d, 90th percentile %d, best %d\n", double(total) / games,
                scores[scores.size() / 2], scores[scores.size() * 9 / 10], scores.back());
    std::printf("levels gone down below the start level:");
    for (int d = 0; d < 12; ++d)
        if (descended[std::size_t(d)] != 0) std::printf("  %d: %d", d, descended[std::size_t(d)]);
    std::printf(
        "\n\nlevel  started  deepest  visits  s/visit  ticks/visit  left by: down   up  destroyed  "
        "time up\n");
    for (int l = 0; l < MAZE_LEVELS; ++l) {
        const auto& x = lv[std::size_t(l)];
        // Levels never visited divide by 1, so their averages print as 0 rather than dividing by
        // zero.
        double v = x.visits != 0 ? x.visits : 1;
        std::printf("%5d  %7d  %7d  %6d  %7.1f  %11.0f           %4d %4d  %9d  %7d\n", l + 1,
                    x.starts, x.deepest, x.visits, x.seconds / v, double(x.ticks) / v, x.down, x.up,
                    x.destroyed, x.time_up);
    }
    std::printf("\nwhere demo worms are destroyed most, by the head's last cell:\n");
    for (int l = 0; l < MAZE_LEVELS; ++l) {
        std::vector<std::pair<int, std::pair<int, int>>> spots;
        // The count goes first so that sorting the pairs orders them by how often a cell was hit.
        // On equal counts the larger cell comes first.
        for (const auto& [cell, n] : deaths[std::size_t(l)]) spots.push_back({n, cell});
        if (spots.empty()) continue;
        // Sorting through reverse iterators leaves the vector in descending order, so the loop
        // below prints the six commonest cells.
        std::sort(spots.rbegin(), spots.rend());
        std::printf("%5d ", l + 1);
        for (std::size_t i = 0; i < spots.size() && i < 6; ++i)
            std::printf("  (%d, %d) %d", spots[i].second.first, spots[i].second.second,
                        spots[i].first);
        std::printf("\n");
    }
    std::printf("\nfaults: %ld\n", faults);
    return faults == 0 ? 0 : 1;
}
