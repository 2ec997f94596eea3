#include "app/updater.h"

#include "base/clock.h"

namespace vk::app {

Updater::Updater(FormView& view, HandoffQueue& handoff, serial::PortOpener opener)
    : link(std::move(opener)),
      monitor(link, SystemClock(), handoff, view, state, frames),
      guard(MakeFlashGuard()),
      form(view, FormParts{link, monitor, state, frames, SystemClock(), *guard,
                           update::FirmwareImages, update::kSampleImages}) {}

}  // namespace vk::app
