// The presence monitor of this process behind the update's seam. Kept apart from the procedure so
// that tests, which bring their own monitor, do not link the real one.

#include "printer/monitor.h"
#include "update/update_procedure.h"

namespace vk::update {
namespace {

class SystemUpdateMonitor final : public UpdateMonitor {
  public:
    void HoldIdentifications() override { printer::HoldIdentifications(); }
    void ReleaseIdentifications() override { printer::ReleaseIdentifications(); }
    void StopMonitor() override { printer::StopMonitor(); }
    void ForgetPrinter() override { printer::ForgetPrinter(); }
};

}  // namespace

UpdateMonitor& SystemMonitor() {
    static SystemUpdateMonitor monitor;
    return monitor;
}

}  // namespace vk::update
