// Updates with the small images (3 blocks; 2 blocks and 17 bytes), so that the loader's faults
// can be played in seconds rather than minutes: a restart, the fatal replies and silence.

#include <ostream>

#include "update_e2e_fixture.h"

namespace vk::e2e {
namespace {

// A restart from block 0 in the middle of image 1, whose last block is mostly fill.
TEST_F(UpdateE2eTest, RestartAfterNak3StillEndsWithTheExactImage) {
    identifyAndUpdate({"--model", "10079", "--nak", "1:3"});
    ASSERT_EQ(printer::PrinterState.ImageIndex, 1);
    EXPECT_EQ(m_operator.progress(), (std::vector<uint32_t>{0, 1, 0, 1, 2}));
    expectCleanRun();
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    const char* text;
};

// Shown by name in test listings.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class LoaderFailureTest : public UpdateE2eTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoaderFailureTest, EndsWithTheNumberedError) {
    identifyAndUpdate(GetParam().args);
    expectFailedRun(GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderFailureTest,
    ::testing::Values(
        FailureCase{"Nak4WithoutEarlierNak", {"--nak", "1:4"}, "Erro ao transferir arquivo [3]."},
        // Both replies on block 1: its first arrival gets NAK1, the resend NAK4.
        FailureCase{"Nak1ThenNak4OnOneBlock",
                    {"--nak", "1@1:1", "--nak", "1@2:4"},
                    "Erro ao transferir arquivo [1]."},
        FailureCase{"SilentLoader", {"--silent-from", "0"}, "Erro ao transferir arquivo [4]."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::e2e
