/*
 * Turns one claim on the instance lock into a go or no-go for the start, reporting through two
 * callbacks that may each be empty.
 */
#include "app/first_start.h"

#include "app/texts.h"

namespace vk::app {

bool ClaimFirstStart(system::SingleInstance& instance, const std::string& windowClass,
                     const std::function<void(const MessageBoxRequest&)>& showBox,
                     const std::function<void(const std::string&)>& console) {
    if (console && !instance.note().empty()) console(instance.note());
    switch (instance.claim()) {
        case system::SingleInstance::Claim::First:
            return true;
        case system::SingleInstance::Claim::Unguarded:
            if (console) console("a second window is not prevented: " + instance.why());
            return true;
        case system::SingleInstance::Claim::Second:
            break;
    }
    // Only a Second claim gets here. Asking comes before the box, so a box that blocks cannot
    // delay it; a failed request alters just the console line, and the start is still refused.
    const bool asked = instance.AskFirstToShow(windowClass);
    if (console) {
        console(std::string("another updater is already open") +
                (asked ? "; it was asked to show its window" : ""));
    }
    if (showBox) showBox(AlreadyOpenBox());
    return false;
}

}  // namespace vk::app
