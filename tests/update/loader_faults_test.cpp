// The loader's own faults (a start over, a fatal refusal, silence) played by the emulator's printer
// on a clean line under the virtual clock: the whole procedure, judged by what the printer holds
// and what the operator read. Their fixed waits (15 s before a start over, 6 s for a silent reply)
// cost nothing here; the link's real timing is the subject of the end-to-end runs.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/faulty_line.h"
#include "fixtures/idle_monitor.h"
#include "fixtures/padded_image.h"
#include "fixtures/scripted_operator.h"
#include "fixtures/virtual_clock.h"
#include "options.h"
#include "printer.h"
#include "printer/frames.h"
#include "printer/identification.h"
#include "update/update_procedure.h"

namespace vk::test {
namespace {

// How long the emulated printer takes to begin a reply: well inside every wait.
constexpr Millis kReplyDelay{20};
// The small images' lengths: three blocks, and two blocks and 17 bytes.
constexpr uint32_t kImageLengths[2] = {3060, 2057};

// A printer as the emulator plays it with `args` (its command line), identified and answering on
// COM1, and the update run against it.
class LoaderFaults : public ::testing::Test {
  protected:
    // Starts the printer with the emulator's options `args` and runs the update to its end.
    void update(std::vector<std::string> args) {
        args.insert(args.begin(), "vk540-emulator");
        args.emplace_back("--quiet");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        std::string error;
        emu::Request request{};
        const auto options =
            emu::parseOptions(static_cast<int>(argv.size()), argv.data(), error, request);
        ASSERT_TRUE(options) << error;
        m_printer.emplace(*options);
        identify(*options);
        makeImages();

        m_line.startOpen("COM1", 9600);
        m_line.setPrinter([this](const Bytes& frame, uint32_t baud) { receive(frame, baud); });
        printer::FrameBuffers frames;
        update::UpdateEnv env{m_line, m_clock,  m_monitor, m_operator, m_state,
                              frames, m_images, false,     m_clock};
        update::RunUpdateProcedure(env);
    }

    // The image the printer must hold after a clean run, padded to whole blocks.
    Bytes expectedImage() const { return PaddedImage(m_imageBytes[m_state.ImageIndex]); }

    // A run the loader broke off: the numbered error, the program ends, no end sent (the
    // emulator keeps an image only at one).
    void expectTransferError(const std::string& text) {
        EXPECT_EQ(m_operator.lastText(), text);
        EXPECT_EQ(m_operator.conclusions, 1);
        EXPECT_TRUE(m_operator.switched);
        EXPECT_EQ(m_printer->mode(), emu::Mode::Loader) << "the printer stays in its loader";
        EXPECT_FALSE(m_endTaken) << "a TransferEnd after the loader gave up";
    }

    VirtualClock m_clock;
    FaultyLine m_line{m_clock};
    std::optional<emu::Printer> m_printer;
    printer::PrinterStateData m_state;
    IdleMonitor m_monitor{m_state};
    ReadingOperator m_operator;
    bool m_endTaken = false;

  private:
    // As the monitor's identification leaves the printer's state.
    void identify(const emu::Options& options) {
        const printer::ModelEntry* model = nullptr;
        for (const auto& entry : printer::ModelTable) {
            if (options.model == entry.code) model = &entry;
        }
        ASSERT_NE(model, nullptr) << options.model;
        m_state.ImageIndex = model->imageIndex;
        m_state.ConversionRequired = model->olderModel ? 1 : 0;
        std::memcpy(m_state.ModelCode.data(), model->code, printer::kModelCodeSize + 1);
        std::memcpy(m_state.DetectedVersion.data(), options.version.data(), printer::kVersionSize);
        std::copy(options.deviceData.begin(), options.deviceData.end(), m_state.DeviceData.begin());
        m_state.PrinterIdentified = 1;
    }

    void makeImages() {
        for (int i = 0; i < 2; ++i) {
            m_imageBytes[i].resize(kImageLengths[i]);
            for (std::size_t b = 0; b < m_imageBytes[i].size(); ++b) {
                m_imageBytes[i][b] = static_cast<uint8_t>(b * 13 + 7 * (i + 1));
            }
            m_images[i] = {m_imageBytes[i].data(), kImageLengths[i]};
        }
    }

    // A frame reached the printer: its answer goes on the line as the emulator writes it.
    void receive(const Bytes& frame, uint32_t baud) {
        const emu::Scan scan = emu::scanFrame(m_printer->mode(), frame);
        ASSERT_EQ(scan.status, emu::Scan::Frame) << "not a frame for the printer";
        ASSERT_EQ(scan.length, frame.size());
        const emu::Outcome out = m_printer->handle(scan.kind, frame, static_cast<int>(baud));
        if (out.transferEnded) m_endTaken = true;
        if (!out.answer) return;
        Millis at = m_clock.now() + kReplyDelay + out.late;
        for (const emu::ReplyPart& part : emu::replyParts(out)) {
            at += part.after;
            m_line.arrive(at, part.bytes);
        }
    }

    Bytes m_imageBytes[2];
    update::FirmwareImage m_images[2]{};
};

// A start over from block 0 in the middle of image 1, whose last block is mostly fill.
TEST_F(LoaderFaults, ANak3StartsTheBlocksOverAndStillEndsWithTheExactImage) {
    update({"--model", "10079", "--nak", "1:3"});
    ASSERT_EQ(m_state.ImageIndex, 1);
    EXPECT_EQ(m_operator.positions, (std::vector<uint32_t>{0, 1, 0, 1, 2}));
    EXPECT_TRUE(m_operator.succeeded()) << m_operator.lastText();
    EXPECT_EQ(m_printer->image(), expectedImage());
}

struct FaultCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderFailure : public LoaderFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LoaderFailure, EndsWithTheNumberedErrorAndNoEnd) {
    update(GetParam().args);
    expectTransferError(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderFailure,
    ::testing::Values(
        FaultCase{"Nak4WithoutEarlierNak", {"--nak", "1:4"}, "Erro ao transferir arquivo [3]."},
        // Both replies on block 1: its first arrival gets NAK1, the resend NAK4.
        FaultCase{"Nak1ThenNak4OnOneBlock",
                  {"--nak", "1@1:1", "--nak", "1@2:4"},
                  "Erro ao transferir arquivo [1]."},
        FaultCase{"SilentLoader", {"--silent-from", "0"}, "Erro ao transferir arquivo [4]."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::test
