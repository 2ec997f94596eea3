// The modem lines of the POSIX port over a stand-in for their ioctls, on the test's own
// pseudo-terminal: a pseudo-terminal has no lines, so only the stand-in can show CTS up or down, a
// line that is gone, or a driver that refuses a change.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <vector>

#include "serial/fake_device_calls.h"
#include "serial/platform_port.h"
#include "serial/platform_port_posix.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"

namespace vk::serial {
namespace {

using test::FakeDeviceCalls;
using test::LineCall;
using test::PtyPeer;
using test::TestPorts;

constexpr const char* kPort = "COM3";
constexpr uint32_t kBaud = 9600;

// The members depend on their order. The fake calls are built from the pseudo-terminal's path, and
// the link's opener reaches the fake through `this`, so the link comes last and is destroyed
// first.
class ModemLinesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.valid());
        TestPorts().map(kPort, m_pty.slavePath());
    }
    // Closing comes before the remapping, so no port is still open when COM3 is pointed back at
    // the absent path for the tests that follow.
    void TearDown() override {
        m_link.ClosePort();
        TestPorts().map(kPort, TestPorts().absentPath());
    }

    PtyPeer m_pty;
    FakeDeviceCalls m_calls{{m_pty.slavePath()}};
    SerialLink m_link{[this](const std::string& name, PortProblem* why) {
        return OpenPosixPort(name, m_calls, why);
    }};
};

TEST_F(ModemLinesTest, AnOpenRaisesDtrAndRtsAndAProbeTouchesNoLine) {
    ASSERT_TRUE(m_link.OpenPort(kPort, kBaud, true));
    EXPECT_TRUE(m_calls.lineCalls.empty()) << "a probe opens and closes, nothing more";

    ASSERT_TRUE(m_link.OpenPort(kPort, kBaud, false));
    // Comparing whole vectors demands exactly one request that carries both bits. TIOCMBIS sets
    // the bits it is given and leaves the others alone, and two separate requests would fail here.
    EXPECT_EQ(m_calls.lineCalls, (std::vector<LineCall>{{TIOCMBIS, TIOCM_DTR | TIOCM_RTS}}));
}

TEST_F(ModemLinesTest, ADeviceThatRefusesTheLinesStillOpens) {
    // Set before the open, so it is the raising of DTR and RTS that fails. The single recorded
    // call shows that the request was made, refused once and not repeated.
    m_calls.error = ENOTTY;
    EXPECT_TRUE(m_link.OpenPort(kPort, kBaud, false));
    EXPECT_EQ(m_calls.lineCalls.size(), 1u);
}

TEST_F(ModemLinesTest, ModemStatusTranslatesTheLinesAndTheFailures) {
    struct Row {
        const char* name;
        int error;  // 0: TIOCMGET answers with `lines`
        int lines;
        uint32_t expected;
    };
    // The failing rows give `lines` the opposite of the expected answer: EIO comes with CTS up and
    // must yield 0, ENOTTY comes with no line up and must yield MS_CTS_ON. The result therefore
    // has to follow from the error, not from whatever the failed call left behind.
    const Row rows[] = {
        {"CTS up", 0, TIOCM_CTS, MS_CTS_ON},
        {"CTS down", 0, 0, 0},
        {"every input line up", 0, TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR,
         MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON},
        {"DSR and carrier without CTS", 0, TIOCM_DSR | TIOCM_CAR, MS_DSR_ON | MS_RLSD_ON},
        {"only our own outputs up", 0, TIOCM_DTR | TIOCM_RTS, 0},
        {"a line gone (adapter pulled out)", EIO, TIOCM_CTS, 0},
        {"a device without modem lines", ENOTTY, 0, MS_CTS_ON},
        {"a driver that does not know the request", EINVAL, 0, MS_CTS_ON},
        {"a descriptor gone bad", EBADF, TIOCM_CTS, 0},
    };
    ASSERT_TRUE(m_link.OpenPort(kPort, kBaud, false));
    for (const Row& row : rows) {
        // The open has already recorded its own TIOCMBIS, and each row adds a request, so the
        // count of one below holds only after clearing.
        m_calls.lineCalls.clear();
        m_calls.error = row.error;
        m_calls.lines = row.lines;
        EXPECT_EQ(m_link.GetModemStatus(), row.expected) << row.name;
        // An ASSERT, because the next line indexes the first element.
        ASSERT_EQ(m_calls.lineCalls.size(), 1u) << row.name;
        EXPECT_EQ(m_calls.lineCalls[0].request, static_cast<unsigned long>(TIOCMGET)) << row.name;
    }
}

TEST_F(ModemLinesTest, EscapeSwitchesRtsAloneAndReportsARefusal) {
    struct Row {
        const char* name;
        uint32_t function;
        int error;
        bool accepted;
        // A refused request still appears here, since the failure is known only after asking. An
        // empty list means the function number was turned down before any ioctl.
        std::vector<LineCall> calls;
    };
    // 5 and 6 are the numbers other systems give to raising and dropping DTR: not ours to switch.
    const Row rows[] = {
        {"RTS raised", SETRTS, 0, true, {{TIOCMBIS, TIOCM_RTS}}},
        {"RTS dropped", CLRRTS, 0, true, {{TIOCMBIC, TIOCM_RTS}}},
        {"RTS raised on a line gone", SETRTS, EIO, false, {{TIOCMBIS, TIOCM_RTS}}},
        {"RTS dropped on a device without lines", CLRRTS, ENOTTY, false, {{TIOCMBIC, TIOCM_RTS}}},
        {"DTR raised", 5, 0, false, {}},
        {"DTR dropped", 6, 0, false, {}},
        {"no function", 0, 0, false, {}},
    };
    ASSERT_TRUE(m_link.OpenPort(kPort, kBaud, false));
    for (const Row& row : rows) {
        m_calls.lineCalls.clear();
        m_calls.error = row.error;
        EXPECT_EQ(m_link.EscapeLine(row.function), row.accepted) << row.name;
        EXPECT_EQ(m_calls.lineCalls, row.calls) << row.name;
    }
}

TEST_F(ModemLinesTest, AClosedLinkAsksNoLine) {
    // CTS is up in the fake, so a status of 0 can't be mistaken for a line that was asked and
    // found down.
    m_calls.lines = TIOCM_CTS;
    EXPECT_EQ(m_link.GetModemStatus(), 0u);
    EXPECT_FALSE(m_link.EscapeLine(SETRTS));
    EXPECT_TRUE(m_calls.lineCalls.empty());
}

}  // namespace
}  // namespace vk::serial
