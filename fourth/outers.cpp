// The exports' outers, followed for cycles once the export table is read.
#include <algorithm>
#include <vector>

#include "fourth/table_reading.h"

namespace corvane::fourth {

// Following Outer from any export ends at the package or at an import.
void TableReading::check_outers() {
    // Outers that all lead to earlier exports end at the package: no cycle to look for.
    if (!upward_outer_) return;
    enum : std::uint8_t { unseen, on_path, done };
    std::vector<std::uint8_t> state(outers_.size(), unseen);
    std::vector<std::uint32_t> path;
    const std::int64_t entry_size = layout_.export_net_counts() ? 0 : exports_.second_part;
    for (std::uint32_t start = 0; start < outers_.size(); ++start) {
        path.clear();
        std::uint32_t at = start;
        for (;;) {
            if (state[at] == done) break;
            if (state[at] == on_path) {
                // Reported once per cycle, at its lowest export.
                const auto first = std::find(path.begin(), path.end(), at);
                const std::uint32_t lowest = *std::min_element(first, path.end());
                Finding finding = entry_finding(Cause::outer_cycle, Table::exports, lowest, "Outer",
                                                summary_.exports.offset + lowest * entry_size + exports_.outer,
                                                outers_[lowest], {});
                finding.steps = path.end() - first;
                add(finding);
                break;
            }
            state[at] = on_path;
            path.push_back(at);
            const std::int32_t outer = outers_[at];
            if (outer <= 0 || static_cast<std::uint64_t>(outer) > outers_.size()) break;
            at = static_cast<std::uint32_t>(outer - 1);
        }
        for (const std::uint32_t visited : path) state[visited] = done;
    }
}

}  // namespace corvane::fourth
