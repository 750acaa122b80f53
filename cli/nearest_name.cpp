/*
 * Picks the known name nearest to a mistyped one: leading dashes are stripped from both sides,
 * each candidate is scored by an edit distance that counts a swap of two neighbours as one edit,
 * and the first candidate with the strictly smallest distance within its allowed slip wins.
 */
#include "cli/nearest_name.h"

#include <algorithm>
#include <vector>

namespace kelm9d {
namespace {

// Strips every leading dash; a name made only of dashes becomes empty rather than npos-sliced.
std::string_view WithoutDashes(std::string_view name) {
    const std::size_t start = name.find_first_not_of('-');
    return start == std::string_view::npos ? std::string_view{} : name.substr(start);
}

// Edits from `a` to `b`, a swap of two neighbours counting as one.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // d[i][j] is the number of edits from the first i letters of `a` to the first j of `b`; row 0
    // and column 0 are pure insertions and deletions.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= m; ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Neighbour swap: for "raed" and "read", d[3][3] becomes d[1][1] + 1 = 1, so the whole
            // distance is 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

}  // namespace

std::optional<std::string_view> NearestName(std::string_view typed,
                                            std::span<const std::string_view> names) {
    const std::string_view bare = WithoutDashes(typed);
    std::optional<std::string_view> nearest;
    std::size_t best = 0;
    for (const std::string_view name : names) {
        const std::string_view candidate = WithoutDashes(name);
        // The limit is measured on the candidate without dashes: "--port" counts 4 letters, so one
        // edit is allowed and "prot" (one swap) is accepted.
        const std::size_t allowed = candidate.size() <= 7 ? 1 : 2;
        const std::size_t distance = EditDistance(bare, candidate);
        // The strict less-than keeps the earlier name on a tie, so the order of `names` decides
        // ties.
        if (distance <= allowed && (!nearest || distance < best)) {
            nearest = name;
            best = distance;
        }
    }
    return nearest;
}

}  // namespace kelm9d
