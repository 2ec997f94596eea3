#include "app/form_layout.h"

#include <algorithm>

namespace vk::app {

std::vector<ControlId> TabOrder() {
    std::vector<const ControlSpec*> placed;
    for (const ControlSpec& spec : kControls) {
        if (spec.tab != kNoTab) placed.push_back(&spec);
    }
    std::sort(placed.begin(), placed.end(),
              [](const ControlSpec* a, const ControlSpec* b) { return a->tab < b->tab; });
    std::vector<ControlId> order;
    order.reserve(placed.size());
    for (const ControlSpec* spec : placed) order.push_back(spec->id);
    return order;
}

}  // namespace vk::app
