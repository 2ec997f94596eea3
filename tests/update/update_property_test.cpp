// Randomised updates judged by what the printer did: many runs of the whole procedure
// against the emulator's printer behind a line that cuts, delays, repeats and drops replies. The
// figures are printed; any run that breaks a rule fails the test with its trace. VK_PROPERTY_RUNS
// sets the number of runs, VK_PROPERTY_SEED the first seed.

#include "fixtures/update_property.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fixtures/identification_property.h"

namespace vk::test {
namespace {

constexpr int kDefaultRuns = 200000;

class SeededChoices final : public Choices {
  public:
    explicit SeededChoices(unsigned seed) : m_generator(seed) {}
    unsigned below(unsigned n) override {
        if (n == 0) return 0;
        return std::uniform_int_distribution<unsigned>(0, n - 1)(m_generator);
    }

  private:
    std::mt19937 m_generator;
};

// VK_PROPERTY_SHOW=TEXT prints the trace of the first run whose violation contains TEXT.
void ShowIfAsked(const PropertyRun& run, int seed) {
    static bool shown = false;
    const char* wanted = std::getenv("VK_PROPERTY_SHOW");
    if (shown || wanted == nullptr) return;
    for (const auto& what : run.violations) {
        if (what.find(wanted) == std::string::npos) continue;
        shown = true;
        std::printf("seed %d: %s\n", seed, what.c_str());
        for (const auto& line : run.trace) std::printf("%s\n", line.c_str());
        return;
    }
}

int FromEnvironment(const char* name, int otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : otherwise;
}

TEST(UpdateProperty, EveryVerdictMatchesWhatThePrinterDid) {
    const int runs = FromEnvironment("VK_PROPERTY_RUNS", kDefaultRuns);
    const int firstSeed = FromEnvironment("VK_PROPERTY_SEED", 1);
    PropertyFigures figures;
    int firstBadSeed = -1;
    const auto start = std::chrono::steady_clock::now();
    for (int seed = firstSeed; seed < firstSeed + runs; ++seed) {
        SeededChoices choices(static_cast<unsigned>(seed));
        const PropertyRun run = RunUpdateProperty(choices);
        if (!run.violations.empty() && firstBadSeed < 0) firstBadSeed = seed;
        ShowIfAsked(run, seed);
        if (std::getenv("VK_PROPERTY_TRACE") != nullptr) {
            std::printf("seed %d:\n", seed);
            for (const auto& line : run.trace) std::printf("%s\n", line.c_str());
        }
        figures.add(run);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("update property: %s (%.1f s)\n", figures.summary().c_str(), seconds);
    EXPECT_EQ(figures.violations, 0) << "first at seed " << firstBadSeed;
    if (figures.violations > 0) {
        for (const auto& v : figures.firstViolation.violations) ADD_FAILURE() << v;
        std::string trace;
        for (const auto& line : figures.firstViolation.trace) trace += line + "\n";
        std::printf("trace of seed %d:\n%s", firstBadSeed, trace.c_str());
    }
    // Every kind of ending is reached, so the rules were put to the test.
    EXPECT_GT(figures.endings["success"], 0);
    EXPECT_GT(figures.endings["try again"], 0);
    EXPECT_GT(figures.endings["error 4"], 0);
}

TEST(IdentificationProperty, WhatIsIdentifiedIsThePrinterOnTheLine) {
    const int runs = FromEnvironment("VK_PROPERTY_RUNS", kDefaultRuns);
    const int firstSeed = FromEnvironment("VK_PROPERTY_SEED", 1);
    PropertyFigures figures;
    int firstBadSeed = -1;
    for (int seed = firstSeed; seed < firstSeed + runs; ++seed) {
        SeededChoices choices(static_cast<unsigned>(seed));
        const PropertyRun run = RunIdentificationProperty(choices);
        if (!run.violations.empty() && firstBadSeed < 0) firstBadSeed = seed;
        ShowIfAsked(run, seed);
        figures.add(run);
    }
    std::printf("identification property: %s\n", figures.summary().c_str());
    EXPECT_EQ(figures.violations, 0) << "first at seed " << firstBadSeed;
    for (const auto& v : figures.firstViolation.violations) ADD_FAILURE() << v;
    if (figures.violations > 0) {
        for (const auto& line : figures.firstViolation.trace) std::printf("%s\n", line.c_str());
    }
}

}  // namespace
}  // namespace vk::test
