// Two full-size updates (171 blocks each) over a pseudo-terminal, one per loader speed; each lasts
// about a minute, almost all of it the procedure's fixed waits.

#include <ostream>

#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

struct StockCase {
    const char* name;
    std::vector<std::string> args;
    uint8_t imageIndex;
    uint8_t conversion;
    std::vector<std::string> questions;  // the captions of the boxes before the transfer
};

// Shown by name in test listings.
void PrintTo(const StockCase& c, std::ostream* os) {
    *os << c.name;
}

class StockUpdateTest : public UpdateE2eTest, public ::testing::WithParamInterface<StockCase> {};

// The loader ignores frames at any speed but its own, so a clean end also shows that the port was
// reopened at the speed the printer's speed reply asked for.
TEST_P(StockUpdateTest, CarriedImageArrivesWhole) {
    const StockCase& c = GetParam();
    identifyAndUpdate(c.args);
    EXPECT_EQ(m_program.state.ImageIndex, c.imageIndex);
    EXPECT_EQ(m_program.state.ConversionRequired, c.conversion);
    ASSERT_EQ(m_operator.boxes().size(), c.questions.size() + 1);
    for (std::size_t i = 0; i < c.questions.size(); ++i)
        EXPECT_EQ(m_operator.boxes()[i].caption, c.questions[i]);

    const uint32_t blocks = update::BlockCount(update::FirmwareImages[c.imageIndex].length);
    EXPECT_EQ(m_operator.blockCount, blocks);
    ASSERT_EQ(m_operator.positions.size(), blocks);
    EXPECT_EQ(m_operator.positions.back(), blocks - 1);
    expectCleanRun();
}

INSTANTIATE_TEST_SUITE_P(LoaderSpeeds, StockUpdateTest,
                         ::testing::Values(StockCase{"Image0FastLoader", {}, 0, 0, {"Confirmação"}},
                                           StockCase{
                                               "Image1SlowLoaderConversion",
                                               {"--model", "10071", "--loader-speed", "57600"},
                                               1,
                                               1,
                                               {"Aviso", "Confirmação"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::e2e
