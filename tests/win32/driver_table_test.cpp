// Whole updates through the Win32 port and the serial link over drivers that behave as real ones
// do and Wine never does: each row ends as a technician expects it to, judged by what the printer
// received and by the last box the operator was shown. Before the printer accepts the command that
// enters its loader a failure says "Tente novamente!" and nothing reaches the loader; after it, a
// printer that no longer answers ends the program with transfer error 4. No row hangs, and no row
// keeps a core busy with reads that bring nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "fake_comm_api.h"
#include "fixtures/virtual_clock.h"
#include "printer/frames.h"
#include "printer/printer_state.h"
#include "scripted_update.h"
#include "serial/serial_link.h"
#include "update/firmware_images.h"
#include "update/update_procedure.h"

namespace vk::win32test {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

constexpr char kTryAgain[] = "Tente novamente!";
constexpr char kNoReply[] = "Erro ao transferir arquivo [4].";
constexpr char kVersion[] = "01.20.00";
constexpr uint8_t kDeviceByte = 0xA0;
constexpr DWORD kFastLoader = 115200;

// The update's fixed pauses (15 s for the loader, 2 s after the header) pass at once; a reply wait
// waits in real time for the reader's announcement, at most a second. The fake printer's reply is
// announced a read interval after it came, a fraction of a second after its frame.
constexpr Millis kRealWaitMost{1000};

// A VK540 as the wire shows it: the running firmware answers at the line's speed, the loader only
// at its own. It notes what it accepted.
struct Printer {
    bool inLoader = false;
    std::set<unsigned> blocks;  // indices of the whole blocks it received
    bool transferEnded = false;

    Bytes answer(const Bytes& frame, DWORD baud) {
        if (frame.empty()) return {};
        if (!inLoader) {
            if (frame.size() == printer::kQueryLength && frame[0] == 0x1B && frame[1] == 0xC3) {
                const std::string identity = "I10078,VK540\r";
                return Bytes(identity.begin(), identity.end());
            }
            if (frame.size() == printer::kQueryLength && frame[0] == 0x1B && frame[1] == 0xC7) {
                Bytes reply(12 + printer::kDeviceDataSize, '/');
                reply[0] = 'V';
                std::copy_n(kVersion, printer::kVersionSize, reply.begin() + 1);
                std::fill(reply.begin() + 12, reply.end(), kDeviceByte);
                return reply;
            }
            if (frame.size() == printer::kQueryLength && frame[0] == 0x1B && frame[1] == 0xE5) {
                Bytes reply(12, 0x00);
                reply[0] = 0x06;
                reply[10] = 0x32;  // its loader runs at 115200 bit/s
                return reply;
            }
            if (frame.size() == printer::kEnterUpdateLength && frame[0] == 0x1C) {
                inLoader = true;
                return {0x06};
            }
            return {};
        }
        if (baud != kFastLoader) return {};
        if (frame[0] == 0x02 && frame.size() == printer::kTransferHeaderLength) return {0x06, 0x00};
        if (frame[0] == 0x01 && frame.size() == printer::kDataBlockLength) {
            blocks.insert(static_cast<unsigned>(frame[1] << 8 | frame[2]));
            return {0x06, 0x00};
        }
        if (frame[0] == 0x03 && frame.size() == printer::kTransferEndLength) {
            transferEnded = true;
            return {0x06, 0x00};
        }
        return {};
    }
};

enum class Ending { Success, TryAgain, NoReply };

struct DriverRow {
    const char* name;
    std::function<void(FakeCommApi&)> driver;
    Ending expected;
};

// The writes of an update of the small image: the version query (1), the speed query twice (2,
// 3), the identity query asked again (4), the command that enters the loader (5), the header (6),
// blocks 0 to 2 (7 to 9), TransferEnd (10).
constexpr int kVersionQueryWrite = 1;
constexpr int kBlock1Write = 8;

DriverRow Unplugged(const char* name, int atWrite, DWORD error, Ending expected) {
    return {name,
            [atWrite, error](FakeCommApi& api) {
                api.unplugAtWrite = atWrite;
                api.unplugError = error;
                api.unplugCompletion = error;
            },
            expected};
}

DriverRow ShortWrite(const char* name, int number, Ending expected) {
    return {name,
            [number](FakeCommApi& api) {
                api.writeAnswer = Answer::Pending;
                api.shortWriteNumber = number;
            },
            expected};
}

void PrintTo(const DriverRow& row, std::ostream* out) {
    *out << row.name;
}

class DriverTable : public ::testing::TestWithParam<DriverRow> {};

TEST_P(DriverTable, EndsAsATechnicianExpects) {
    const DriverRow& row = GetParam();
    auto api = std::make_shared<FakeCommApi>();
    Printer printer;
    api->printer = [&printer](const Bytes& frame, DWORD baud) {
        return printer.answer(frame, baud);
    };
    row.driver(*api);

    serial::SerialLink link(MakeOpener(api));
    ASSERT_TRUE(link.OpenPort(kPortName, kStartBaud, false));
    printer::PrinterStateData state;
    std::copy_n("10078", 6, state.ModelCode.begin());
    std::copy_n(kVersion, 9, state.DetectedVersion.begin());
    state.DeviceData.fill(kDeviceByte);
    state.PrinterIdentified.store(1);
    printer::FrameBuffers frames;
    test::SkippingClock clock{kRealWaitMost};
    ScriptedOperator ui(true);
    IdleMonitor monitor(state);
    update::UpdateEnv env{link,  clock, monitor, ui, state, frames, update::FirmwareImages,
                          false, clock};

    const auto start = Steady::now();
    update::RunUpdateProcedure(env);
    const auto took = std::chrono::duration_cast<Millis>(Steady::now() - start);
    link.ClosePort();

    const uint32_t blocks =
        update::BlockCount(update::SelectImage(update::FirmwareImages, 0).length);
    switch (row.expected) {
        case Ending::Success:
            EXPECT_TRUE(ui.succeeded()) << "last box: " << ui.lastText();
            EXPECT_EQ(printer.blocks.size(), blocks);
            EXPECT_TRUE(printer.transferEnded);
            break;
        case Ending::TryAgain:
            EXPECT_EQ(ui.lastText(), kTryAgain);
            EXPECT_EQ(ui.conclusions, 0) << "the window stays";
            EXPECT_FALSE(printer.inLoader) << "the printer was never handed to its loader";
            break;
        case Ending::NoReply:
            EXPECT_EQ(ui.lastText(), kNoReply);
            EXPECT_EQ(ui.transferError(), 4);
            EXPECT_TRUE(printer.inLoader);
            EXPECT_LT(printer.blocks.size(), blocks);
            EXPECT_FALSE(printer.transferEnded);
            break;
    }
    // Every reply wait ends within its real bound or at once; a hang never comes back at all.
    EXPECT_LT(took, 20s);
    // One read per chunk, and otherwise at most one read per 10 ms pause: no spinning core.
    EXPECT_LE(api->reads(), took.count() / 5 + 20) << "in " << took.count() << " ms";
    EXPECT_EQ(api->handlesOpen(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverTable,
    ::testing::Values(
        DriverRow{"a driver that behaves", [](FakeCommApi&) {}, Ending::Success},
        DriverRow{"a driver that reports XonChar and XoffChar both 0 and refuses them equal",
                  [](FakeCommApi& api) { api.driverDcb.XonChar = api.driverDcb.XoffChar = 0; },
                  Ending::Success},
        DriverRow{"a USB adapter that reports each write complete 50 ms after it went out",
                  [](FakeCommApi& api) {
                      api.writeAnswer = Answer::Pending;
                      api.writeCompletesLateBy = std::chrono::milliseconds{50};
                  },
                  Ending::Success},
        DriverRow{"a driver that completes every idle read at once with 0 bytes",
                  [](FakeCommApi& api) { api.emptyRead = EmptyRead::AtOnce; }, Ending::Success},
        DriverRow{"a driver that completes every idle pending read with 0 bytes",
                  [](FakeCommApi& api) { api.emptyRead = EmptyRead::PendingEmpty; },
                  Ending::Success},
        Unplugged("pulled out before the version query (ERROR_GEN_FAILURE)", kVersionQueryWrite,
                  ERROR_GEN_FAILURE, Ending::TryAgain),
        Unplugged("pulled out at block 1 (ERROR_ACCESS_DENIED)", kBlock1Write, ERROR_ACCESS_DENIED,
                  Ending::NoReply),
        Unplugged("pulled out at block 1 (ERROR_BAD_COMMAND)", kBlock1Write, ERROR_BAD_COMMAND,
                  Ending::NoReply),
        Unplugged("pulled out at block 1 (ERROR_GEN_FAILURE)", kBlock1Write, ERROR_GEN_FAILURE,
                  Ending::NoReply),
        Unplugged("pulled out at block 1 (ERROR_OPERATION_ABORTED)", kBlock1Write,
                  ERROR_OPERATION_ABORTED, Ending::NoReply),
        DriverRow{"writes that fail at once while reads wait (ERROR_GEN_FAILURE)",
                  [](FakeCommApi& api) { api.writeAnswer = Answer::Fail; }, Ending::TryAgain},
        ShortWrite("the version query written short", kVersionQueryWrite, Ending::TryAgain),
        ShortWrite("block 1 written short", kBlock1Write, Ending::NoReply)),
    [](const ::testing::TestParamInfo<DriverRow>& info) {
        std::string name;
        for (const char* c = info.param.name; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
        }
        return name;
    });

}  // namespace
}  // namespace vk::win32test
