/*
 * Derives the keyboard order from the control table, sorting pointers to its rows.
 */
#include "app/form_layout.h"

#include <algorithm>

namespace vk::app {

std::vector<ControlId> TabOrder() {
    std::vector<const ControlRow*> placed;
    for (const ControlRow& row : kControls) {
        if (row.tab != kNoTab) placed.push_back(&row);
    }
    // The table starts with btEnviar (2); sorting puts cbPorta (0) and cbSpeedPC (1) before it.
    std::sort(placed.begin(), placed.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->tab < b->tab; });
    std::vector<ControlId> order;
    order.reserve(placed.size());
    for (const ControlRow* row : placed) order.push_back(row->id);
    return order;
}

}  // namespace vk::app
