#include "base/sliced_clock.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fixtures/virtual_clock.h"

namespace vk {
namespace {

using test::VirtualClock;

struct SliceCase {
    Millis wait;
    Millis idleCost;  // how long each serving of the window takes
};

// Shown by name in test listings, which otherwise print the bytes of the case.
void PrintTo(const SliceCase& c, std::ostream* os) {
    *os << "wait " << c.wait.count() << " ms, serving " << c.idleCost.count() << " ms";
}

class SlicedClockTest : public ::testing::TestWithParam<SliceCase> {};

// The fixed waits of the exchange are part of the protocol: serving the window during them must
// neither cut them short nor stretch them, however long each serving takes.
TEST_P(SlicedClockTest, ServesTheWindowWithoutStretchingTheWait) {
    const auto [wait, idleCost] = GetParam();
    VirtualClock base;
    int served = 0;
    Millis longestGap{0};
    Millis lastServed{0};
    SlicedClock clock(
        base,
        [&] {
            longestGap = std::max(longestGap, base.now() - lastServed);
            base.sleep(idleCost);
            lastServed = base.now();
            ++served;
        },
        Millis{20});
    clock.setServing(true);

    clock.sleep(wait);

    // At most the serving under way when the deadline passes may run over it; the servings never
    // add up, as they would if each slice were slept in full on top of them.
    EXPECT_GE(base.elapsed(), wait);
    EXPECT_LE(base.elapsed(), wait + idleCost);
    EXPECT_GE(served, 1);
    EXPECT_LE(longestGap, Millis{20}) << "the window is served at least every slice";
}

INSTANTIATE_TEST_SUITE_P(Waits, SlicedClockTest,
                         ::testing::Values(SliceCase{Millis{15000}, Millis{0}},
                                           SliceCase{Millis{250}, Millis{7}},
                                           SliceCase{Millis{500}, Millis{19}},
                                           SliceCase{Millis{2000}, Millis{3}}),
                         [](const ::testing::TestParamInfo<SliceCase>& info) {
                             return "Wait" + std::to_string(info.param.wait.count()) + "msServing" +
                                    std::to_string(info.param.idleCost.count()) + "ms";
                         });

TEST(SlicedClock, WithoutServingItIsThePlainWait) {
    VirtualClock base;
    int served = 0;
    SlicedClock clock(
        base, [&] { ++served; }, Millis{20});
    clock.sleep(Millis{15000});
    EXPECT_EQ(base.elapsed(), Millis{15000});
    EXPECT_EQ(served, 0);
}

}  // namespace
}  // namespace vk
