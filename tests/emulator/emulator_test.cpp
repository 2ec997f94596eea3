/*
 * Runs the real vk540-emulator process and checks over its pseudo-terminal that it answers,
 * refuses and stays silent as a printer and its loader should. Small builders make the frames,
 * while the fixture gives each test a temporary directory and one emulator that ends with the
 * test. Most loader tests go through startInLoader, which reads the device data from the version
 * reply, sends it back in the enter command and changes the port speed; a header, the blocks in
 * order and the end frame follow. The remaining tests cover injected line faults, the port's
 * exclusive flag, the port map's links and the refusal of bad options. Many checks are timed, so
 * their margins must stay wider than the delays of a loaded machine.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include "base/version.h"
#include "fixtures/emulator_process.h"

namespace emutest {
namespace {

namespace fs = std::filesystem;

// The three queries are two bytes each and are answered only by the firmware; the end frame and
// the two-byte ACK belong to the loader.
const Bytes kIdentityQuery{0x1B, 0xC3};
const Bytes kVersionQuery{0x1B, 0xC7};
const Bytes kSpeedQuery{0x1B, 0xE5};
const Bytes kTransferEnd{0x03, 0x00, 0x00};
const Bytes kAck{0x06, 0x00};
// A block frame is 3 lead bytes, these 1020 and one check byte, 1024 in all.
constexpr std::size_t kPayload = 1020;
// The least that holds the device data (offsets 12 to 30). The whole reply is longer: the parts
// cases below take it as 16 + 17 = 33 bytes.
constexpr std::size_t kVersionReplySize = 31;  // the fields end at offset 30
// Just enough to reach the speed answer at offset 10; the whole reply is 13 bytes.
constexpr std::size_t kSpeedReplySize = 11;

// A loader refusal: the lead byte 0x15, then the code that says why. The injected faults take the
// same code, so "1:3" is nak(3) to block 1.
Bytes nak(std::uint8_t code) {
    return {0x15, code};
}

// A reply too short for the field gives a marker instead of a read past its end, so a comparison
// with the expected text fails with a readable message.
std::string text(const Bytes& bytes, std::size_t from, std::size_t count) {
    if (bytes.size() < from + count) return "<short reply>";
    return std::string(bytes.begin() + static_cast<long>(from),
                       bytes.begin() + static_cast<long>(from + count));
}

// The check byte is the XOR of everything before it, the three lead bytes included. With device
// data 1 to 19 the data bytes cancel to 0, so the check is 0x1C ^ 0x4D ^ 0xC7 = 0x96 and the frame
// has 23 bytes.
Bytes enterCommand(const Bytes& deviceData) {
    Bytes frame{0x1C, 0x4D, 0xC7};
    frame.insert(frame.end(), deviceData.begin(), deviceData.end());
    std::uint8_t check = 0;
    for (auto byte : frame) check ^= byte;
    frame.push_back(check);
    return frame;
}

// Count and sum go high byte first: header(2, 0x1234) is 02 00 02 12 34. The frame has no check
// byte, and a wrong sum16 only shows at the transfer end.
Bytes header(unsigned count, unsigned sum16) {
    return {0x02, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(sum16 >> 8), static_cast<std::uint8_t>(sum16)};
}

// Bytes step by 7 modulo 256, starting at seed * 31: seed 1 starts 1F 26, seed 2 starts 3E 45. Two
// neighbouring seeds differ at every offset, so a block saved in the wrong place or twice can't
// pass for the right image.
Bytes payload(unsigned seed) {
    Bytes bytes(kPayload);
    for (std::size_t i = 0; i < kPayload; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed * 31);
    return bytes;
}

// The check byte is the two's complement of the sum of the bytes before it, so a whole frame adds
// up to 0 modulo 256: a sum of 0x30 gets 0xD0. The block index goes high byte first and counts
// from 0.
Bytes block(unsigned index, const Bytes& data) {
    Bytes frame{0x01, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
    frame.insert(frame.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (auto byte : frame) sum = static_cast<std::uint8_t>(sum + byte);
    frame.push_back(static_cast<std::uint8_t>(-sum));
    return frame;
}

// Adds up the payload bytes alone, without frame bytes, modulo 65536. For an image of several
// blocks it must be taken over all the payloads together, because the header carries one sum for
// the whole transfer.
unsigned sum16(const Bytes& image) {
    unsigned sum = 0;
    for (auto byte : image) sum = (sum + byte) & 0xFFFF;
    return sum;
}

// Each test gets its own directory under /tmp and its own emulator, so saved images, logs and port
// links never mix between tests.
class EmulatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/vk540-emulator-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // The emulator is stopped before its directory goes: it may still save an image or remove
        // its port link there.
        m_emulator.stop();
        fs::remove_all(m_dir);
    }

    // Starts the emulator, opens its port at 9600 bit/s and takes it into the loader the way the
    // updater does: device data from the version reply, then the line at the loader's speed.
    void startInLoader(std::vector<std::string> args, int loaderBaud) {
        // `args` is a copy, so the save path can be added without touching the caller's list.
        // Tests that call this helper can therefore compare saved() with what they sent.
        args.insert(args.end(), {"--save", savePath()});
        ASSERT_TRUE(m_emulator.start(args));
        ASSERT_TRUE(m_emulator.openPort(9600));
        Bytes version = m_emulator.exchange(kVersionQuery, kVersionReplySize);
        ASSERT_GE(version.size(), kVersionReplySize);
        // The 19 bytes of device data, offsets 12 to 30; the end iterator is one past the last.
        // The emulator ignores an enter command that carries other data.
        Bytes deviceData(version.begin() + 12, version.begin() + 31);
        // The answer must have come before the speed changes, since it is sent while the port is
        // still at 9600 bit/s. A failed ASSERT only leaves this helper; the calling test goes on
        // and fails at its next exchange.
        ASSERT_FALSE(m_emulator.exchange(enterCommand(deviceData), 1).empty());
        // This sets only the test's end of the line. The loader's own speed comes from
        // --loader-speed, and a test may pass a different `loaderBaud` on purpose to get a
        // mismatch.
        ASSERT_TRUE(m_emulator.setSpeed(loaderBaud));
    }

    // A missing file reads as empty, so a comparison with a real image fails rather than throws.
    Bytes saved() const {
        std::ifstream in(savePath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string savePath() const { return m_dir + "/received.bin"; }

    std::string m_dir;
    EmulatorProcess m_emulator;
};

// The options to start with and the fields the replies must then carry; `fast` stands for a loader
// at 115200 bit/s, otherwise 57600.
struct ReplyCase {
    std::vector<std::string> args;
    std::string model;
    std::string version;
    Bytes deviceData;
    bool fast;
};

TEST_F(EmulatorTest, RepliesCarryTheChosenFieldsAtTheirOffsets) {
    const ReplyCase cases[] = {
        {{},
         "10078",
         "01.20.00",
         {0xA5, 0x00, 0x3C, 0x7E, 0x11, 0xFF, 0x02, 0x9B, 0x40, 0xC3, 0x5A, 0x00, 0x81, 0x27, 0xE6,
          0x0F, 0x33, 0xD2, 0x18},
         true},
        {{"--model", "10071", "--firmware-version=00.09.99", "--loader-speed", "57600",
          "--device-data", "0102030405060708090A0B0C0D0E0F10111213"},
         "10071",
         "00.09.99",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // The fields are fixed by the start options, so each case needs an emulator of its own
        // instead of the fixture's.
        EmulatorProcess emulator;
        ASSERT_TRUE(emulator.start(c.args));
        ASSERT_TRUE(emulator.openPort());

        Bytes identity = emulator.exchange(kIdentityQuery, 6);
        EXPECT_EQ(text(identity, 1, 5), c.model);
        // The same length read one byte early must not give the model, so a reader with a wrong
        // offset can't pass unnoticed. The version's device data gets the same check below.
        EXPECT_NE(text(identity, 0, 5), c.model);

        Bytes version = emulator.exchange(kVersionQuery, kVersionReplySize);
        EXPECT_EQ(text(version, 1, 8), c.version);
        ASSERT_GE(version.size(), kVersionReplySize);
        EXPECT_EQ(Bytes(version.begin() + 12, version.begin() + 31), c.deviceData);
        EXPECT_NE(Bytes(version.begin() + 11, version.begin() + 30), c.deviceData);

        // One byte more than the answer needs, so that both neighbours of offset 10 can be
        // checked.
        Bytes speed = emulator.exchange(kSpeedQuery, kSpeedReplySize + 1);
        ASSERT_GE(speed.size(), kSpeedReplySize + 1);
        // 0x32 at offset 10 means the fast loader, anything else the slow one. For a fast printer
        // offsets 9 and 11 must hold something else, for a slow one they must both hold 0x32.
        EXPECT_EQ(speed[10] == 0x32, c.fast);
        // The neighbours hold the other answer, so a reader one byte off gets it wrong.
        EXPECT_EQ(speed[9] == 0x32, !c.fast);
        EXPECT_EQ(speed[11] == 0x32, !c.fast);
    }
}

// On Linux the emulator's side of a pseudo-terminal can get read errors while no program has the
// other side open. It must take that as a pause and not as its end, round after round.
TEST_F(EmulatorTest, KeepsServingWhenThePortIsClosedAndReopened) {
    ASSERT_TRUE(m_emulator.start({}));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(m_emulator.openPort());
        EXPECT_EQ(text(m_emulator.exchange(kIdentityQuery, 6), 1, 5), "10078") << round;
        m_emulator.closePort();
        std::this_thread::sleep_for(Millis(200));  // nobody holds the port meanwhile
    }
}

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Starts the port holder as `nobody` with `mode` on `path`; its stdout goes to `out` when given.
pid_t spawnHolderAsNobody(const std::string& mode, const std::string& path, int out = -1) {
    // setpriv drops root first because root may open a terminal despite its exclusive flag; a
    // probe run as root would succeed whatever the flag says.
    std::vector<std::string> args = {
        kSetpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups", VK_PORT_HOLDER, mode,
        path};
    // posix_spawn wants writable char pointers and a closing null. They point into `args`, which
    // must not change or go away before the spawn.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a descriptor the child keeps this process's standard output.
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t child = -1;
    // posix_spawn returns an error number and leaves `child` undefined on failure, so it is set
    // back to -1, which the callers test for.
    if (::posix_spawn(&child, kSetpriv, &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// True when `nobody` can open `path` now.
bool nobodyOpens(const std::string& path) {
    // Waits for the holder to end; exit status 0 means that the open succeeded. A spawn that
    // failed gives false too, so a test that relies on "refused" also needs a point where this
    // returns true.
    const pid_t child = spawnHolderAsNobody("open", path);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A killed updater never closes its port: on a pseudo-terminal the exclusive flag it set outlives
// it while the emulator keeps its side open, and a normal user's next open would fail with EBUSY.
TEST_F(EmulatorTest, APortLeftExclusiveByAKilledProgramOpensAgainForTheNextUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the pseudo-terminal to nobody";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";

    ASSERT_TRUE(m_emulator.start({}));
    // The terminal is handed to nobody, so that a refused open can only come from the exclusive
    // flag and not from the file's permissions.
    ASSERT_EQ(::chown(m_emulator.path().c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
    // The starting point for the later checks: the helper works and the port opens while no flag
    // is set.
    ASSERT_TRUE(nobodyOpens(m_emulator.path())) << "the user may open the port at all";

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // This process closes its copy of the write end right after the spawn. Otherwise a holder that
    // died early would never show as end of file on the read end.
    const pid_t holder = spawnHolderAsNobody("hold", m_emulator.path(), pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_GT(holder, 0);
    char said[8] = {};
    pollfd ready{pipeFds[0], POLLIN, 0};
    // The holder writes to its standard output once it has the port, so the test goes on from a
    // known state. The poll bounds the wait; end of file without a word makes the read return 0
    // and counts as not held.
    const bool held = ::poll(&ready, 1, static_cast<int>(kReplyTimeout.count())) == 1 &&
                      ::read(pipeFds[0], said, sizeof said - 1) > 0;
    ::close(pipeFds[0]);
    EXPECT_TRUE(held) << "the holder never said it held the port";
    EXPECT_FALSE(nobodyOpens(m_emulator.path())) << "the flag refuses the user while it is held";

    ::kill(holder, SIGKILL);
    // The holder's descriptor is surely closed only when the process has ended, so it is reaped
    // before the wait for the reopen starts.
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    // The emulator sees the close within its poll slice; a loaded machine gets seconds.
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    bool reopened = false;
    // Tried again and again, because the emulator clears the flag in its own time and not at the
    // moment of the close.
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        reopened = nobodyOpens(m_emulator.path());
        if (!reopened) std::this_thread::sleep_for(Millis(50));
    }
    EXPECT_TRUE(reopened) << "the port stayed exclusive after its holder was killed";

    // Clearing the flag must not cost the emulator its port: the same process still answers an
    // identity query.
    ASSERT_TRUE(m_emulator.openPort());
    EXPECT_EQ(text(m_emulator.exchange(kIdentityQuery, 6), 1, 5), "10078") << "still serving";
}

// The flag may only be cleared once nobody has the port open: while a second program still holds
// it, clearing the flag of the one that ended would let a third in beside that holder.
TEST_F(EmulatorTest, TheExclusiveFlagStaysWhileAnotherHolderIsOpen) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the pseudo-terminal to nobody";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";

    ASSERT_TRUE(m_emulator.start({}));
    ASSERT_EQ(::chown(m_emulator.path().c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
    // Opened before the flag is set and held by the test itself, so it outlives the killed holder.
    // O_NOCTTY keeps the terminal from becoming this process's controlling one.
    const int other = ::open(m_emulator.path().c_str(), O_RDWR | O_NOCTTY);  // the second holder
    ASSERT_GE(other, 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t holder = spawnHolderAsNobody("hold", m_emulator.path(), pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_GT(holder, 0);
    char said[8] = {};
    pollfd ready{pipeFds[0], POLLIN, 0};
    const bool held = ::poll(&ready, 1, static_cast<int>(kReplyTimeout.count())) == 1 &&
                      ::read(pipeFds[0], said, sizeof said - 1) > 0;
    ::close(pipeFds[0]);
    // Fatal here, unlike in the test above: without a holder no flag was set, and what follows
    // would prove nothing.
    ASSERT_TRUE(held) << "the holder never said it held the port";
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);

    // Given the time in which it clears the flag of a port nobody holds any more (the test above),
    // and more: the flag must stay throughout.
    const auto watchUntil = std::chrono::steady_clock::now() + Millis(1500);
    bool keptShut = true;
    while (keptShut && std::chrono::steady_clock::now() < watchUntil) {
        // About one probe every 100 ms for 1.5 s; a single successful open ends the loop and fails
        // the test.
        keptShut = !nobodyOpens(m_emulator.path());
        std::this_thread::sleep_for(Millis(100));
    }
    EXPECT_TRUE(keptShut) << "the flag was cleared under the second holder";

    ::close(other);
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    // With the last holder gone the port has to open again. That also shows that the refusals
    // above came from the flag and not from a helper that can't run.
    bool reopened = false;
    while (!reopened && std::chrono::steady_clock::now() < deadline) {
        reopened = nobodyOpens(m_emulator.path());
        if (!reopened) std::this_thread::sleep_for(Millis(50));
    }
    EXPECT_TRUE(reopened) << "the flag stayed after the last holder closed the port";
}

TEST_F(EmulatorTest, EnterCommandNeedsItsCheckByteAndTheDeviceData) {
    ASSERT_TRUE(m_emulator.start({"--device-data", "0102030405060708090A0B0C0D0E0F10111213"}));
    ASSERT_TRUE(m_emulator.openPort());
    Bytes data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    Bytes badCheck = enterCommand(data);
    // One flipped bit makes the check byte wrong while the device data stays right.
    badCheck.back() ^= 0x01;
    Bytes otherData = data;
    // Only the device data is wrong here: enterCommand works out a matching check byte for the
    // changed data.
    otherData[18] = 0x20;
    m_emulator.send(badCheck);
    EXPECT_TRUE(m_emulator.readAll().empty());
    m_emulator.send(enterCommand(otherData));
    EXPECT_TRUE(m_emulator.readAll().empty());
    // The right command still works on the same line, so the two ignored frames left nothing
    // behind that would spoil the next one.
    EXPECT_FALSE(m_emulator.exchange(enterCommand(data), 1).empty());
}

TEST_F(EmulatorTest, FullSessionSavesThePayloadsAndReportsTheNewVersion) {
    startInLoader({"--loader-speed", "57600"}, 57600);
    Bytes image = payload(1);
    Bytes second = payload(2);
    // The payloads joined in block order, 2040 bytes. The header's sum and the saved file are both
    // judged against this.
    image.insert(image.end(), second.begin(), second.end());

    EXPECT_EQ(m_emulator.exchange(header(2, sum16(image)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(1)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(1, payload(2)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    EXPECT_EQ(saved(), image);

    // After the accepted end the emulator is firmware again, so the query goes out at 9600 bit/s,
    // not at the loader's speed.
    ASSERT_TRUE(m_emulator.setSpeed(9600));
    EXPECT_EQ(text(m_emulator.exchange(kVersionQuery, kVersionReplySize), 1, 8), "01.21.06");
}

// After an accepted end: switched off for the asked time (nothing answers), then back on what the
// flash kept. The identity's model code is at offset 1, the version at offset 1 of its reply.
struct RestartCase {
    // `modelAfter` and `versionAfter` are what the printer must report once it is back on. The
    // cases show older models coming back as 10078 or 10079, and --restart-old keeping both fields
    // although the end was accepted.
    const char* name;
    std::vector<std::string> args;
    std::string modelAfter;
    std::string versionAfter;
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class EmulatorRestart : public EmulatorTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(EmulatorRestart, IsSilentWhileOffThenRunsWhatTheFlashKept) {
    const RestartCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--restart-off", "1500"});
    startInLoader(args, 115200);
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(4))), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(4)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    // Taken once the ACK has been read, so the emulator's off time began slightly earlier and is
    // surely over at the later check.
    const auto off = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_emulator.setSpeed(9600));
    m_emulator.send(kIdentityQuery);
    // The silence window is 800 ms, well inside the 1500 ms off time, so an answer here can't come
    // from a printer already back on.
    EXPECT_TRUE(m_emulator.readAll().empty());  // off
    // Sleeps until 1800 ms after the ACK, 300 ms past the off time. A fixed point is used because
    // the silence check has already used up part of the wait.
    std::this_thread::sleep_until(off + std::chrono::milliseconds(1800));
    EXPECT_EQ(text(m_emulator.exchange(kIdentityQuery, 6), 1, 5), c.modelAfter);
    EXPECT_EQ(text(m_emulator.exchange(kVersionQuery, kVersionReplySize), 1, 8), c.versionAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, EmulatorRestart,
    ::testing::Values(
        RestartCase{"Current", {"--model", "10078"}, "10078", "01.21.06"},
        RestartCase{"OlderOfImage0", {"--model", "10070"}, "10078", "01.21.06"},
        RestartCase{"OlderOfImage1", {"--model", "10072"}, "10079", "01.21.06"},
        RestartCase{"OldFirmwareKept", {"--model", "10071", "--restart-old"}, "10071", "01.20.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmulatorTest, BadBlockCheckGetsNak1AndTheResendIsTaken) {
    startInLoader({}, 115200);
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(5))), 2), kAck);
    Bytes damaged = block(0, payload(5));
    // Byte 500 of the frame is payload byte 497, changed after the check byte was made. One
    // flipped bit moves the sum by 64, which the check can't miss.
    damaged[500] ^= 0x40;
    EXPECT_EQ(m_emulator.exchange(damaged, 2), nak(1));
    EXPECT_EQ(m_emulator.exchange(block(0, payload(5)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    // The damaged copy must have been dropped: the file holds the block once, as it was sent the
    // second time.
    EXPECT_EQ(saved(), payload(5));
}

TEST_F(EmulatorTest, LoaderIsSilentAtAnotherSpeed) {
    // The loader listens at 57600 bit/s while the port is set to 115200. The loader must then say
    // nothing at all, not even a refusal.
    startInLoader({"--loader-speed", "57600"}, 115200);
    m_emulator.send(header(1, 0));
    EXPECT_TRUE(m_emulator.readAll().empty());
    ASSERT_TRUE(m_emulator.setSpeed(57600));
    // The same frame at the right speed is taken at once. Its sum of 0 doesn't matter, since the
    // sum is only judged at the end frame.
    EXPECT_EQ(m_emulator.exchange(header(1, 0), 2), kAck);
}

TEST_F(EmulatorTest, WrongSum16GetsNak4AtTheEndAndKeepsTheFirmware) {
    startInLoader({}, 115200);
    // One flipped bit makes the announced sum wrong by 256. Header and block are still accepted,
    // because the loader can only compare the sums once everything has arrived.
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(3)) ^ 0x0100), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(3)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), nak(4));
    // The received bytes are saved even though the end was refused, so a saved file alone doesn't
    // prove an accepted update.
    EXPECT_EQ(saved(), payload(3));
    EXPECT_EQ(text(m_emulator.exchange(kVersionQuery, kVersionReplySize), 1, 8), "01.20.00");
}

TEST_F(EmulatorTest, InjectedNak3AtBlock1MakesItExpectBlock0Again) {
    startInLoader({"--nak", "1:3"}, 115200);
    Bytes image = payload(1);
    Bytes second = payload(2);
    image.insert(image.end(), second.begin(), second.end());
    EXPECT_EQ(m_emulator.exchange(header(2, sum16(image)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(1)), 2), kAck);
    // The injected refusal, which fires once. The NAK3 to the next frame is the loader's own, as
    // it now expects block 0 and gets block 1.
    EXPECT_EQ(m_emulator.exchange(block(1, payload(2)), 2), nak(3));
    EXPECT_EQ(m_emulator.exchange(block(1, payload(2)), 2), nak(3)) << "block 0 must come first";
    EXPECT_EQ(m_emulator.exchange(block(0, payload(1)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(1, payload(2)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    // Block 0 was accepted twice but must be in the file once: the start over throws away what
    // came before it.
    EXPECT_EQ(saved(), image);
}

// A loader command lost on the line leaves the printer in its firmware; the next one is taken.
TEST_F(EmulatorTest, ALostLoaderCommandLeavesThePrinterInItsFirmware) {
    ASSERT_TRUE(m_emulator.start({"--lose", "enter"}));
    ASSERT_TRUE(m_emulator.openPort(9600));
    Bytes version = m_emulator.exchange(kVersionQuery, kVersionReplySize);
    ASSERT_GE(version.size(), kVersionReplySize);
    const Bytes deviceData(version.begin() + 12, version.begin() + 31);
    m_emulator.send(enterCommand(deviceData));
    EXPECT_TRUE(m_emulator.readAll().empty());
    EXPECT_EQ(text(m_emulator.exchange(kVersionQuery, kVersionReplySize), 1, 8), "01.20.00");
    // The second command is taken, so the fault used itself up on the first. Only the first byte
    // of the answer is read.
    EXPECT_EQ(m_emulator.exchange(enterCommand(deviceData), 1), Bytes{0x06});
}

// A printer left in its loader: it takes a transfer at once, at its own speed only.
TEST_F(EmulatorTest, APrinterThatStartsInItsLoaderTakesATransferAtItsSpeedOnly) {
    ASSERT_TRUE(m_emulator.start({"--start-in-loader", "--save", savePath()}));
    ASSERT_TRUE(m_emulator.openPort(9600));
    // Sent at 9600 bit/s, the speed at which running firmware would have answered.
    m_emulator.send(kVersionQuery);
    EXPECT_TRUE(m_emulator.readAll().empty()) << "a loader has no firmware to answer with";
    ASSERT_TRUE(m_emulator.setSpeed(115200));
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(4))), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(4)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    EXPECT_EQ(saved(), payload(4));
}

// A refused end keeps the firmware whatever the loader received, and may come late.
TEST_F(EmulatorTest, ARefusedEndKeepsTheFirmwareAndComesAsLateAsAsked) {
    startInLoader({"--nak", "end:4", "--late", "end:700"}, 115200);
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(3))), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(3)), 2), kAck);
    const auto sent = std::chrono::steady_clock::now();
    // The header's sum is right and the block was accepted, so this refusal comes from the fault
    // alone.
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), nak(4));
    // The 50 ms below the asked 700 leave room for coarse timers; the check still rules out an
    // answer sent at once.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, Millis(650));
    EXPECT_EQ(saved(), payload(3));
    ASSERT_TRUE(m_emulator.setSpeed(9600));
    EXPECT_EQ(text(m_emulator.exchange(kVersionQuery, kVersionReplySize), 1, 8), "01.20.00");
}

// An adapter pulled out in the middle of a transfer: no answer, the line hung up, the emulator
// gone by itself.
TEST_F(EmulatorTest, HangUpClosesTheLineAtTheFrameAndEnds) {
    startInLoader({"--hang-up", "1"}, 115200);
    Bytes image = payload(1);
    Bytes second = payload(2);
    image.insert(image.end(), second.begin(), second.end());
    EXPECT_EQ(m_emulator.exchange(header(2, sum16(image)), 2), kAck);
    EXPECT_EQ(m_emulator.exchange(block(0, payload(1)), 2), kAck);
    // Only sent, since no reply will come: the emulator closes its side on taking this frame.
    m_emulator.send(block(1, payload(2)));
    // It has to end by itself with status 0; the test sends it no signal.
    EXPECT_EQ(m_emulator.waitExit(Millis(5000)), 0);
    std::uint8_t byte = 0;
    pollfd line{m_emulator.fd(), POLLIN, 0};
    // A hang-up is reported by poll without being asked for. The read after it may give end of
    // file or an error, but no byte, so not even part of an answer was sent.
    ASSERT_EQ(::poll(&line, 1, 1000), 1);
    EXPECT_NE(line.revents & (POLLHUP | POLLERR), 0) << "the line did not hang up";
    EXPECT_LE(::read(m_emulator.fd(), &byte, 1), 0);
}

// The port map's name moved to another device when the printer enters its loader, before the
// loader's answer leaves: whoever reopens the name after that answer finds the other device.
TEST_F(EmulatorTest, RelinkAtLoaderMovesTheNameBeforeTheLoadersAnswer) {
    // The start below passes m_dir as the configuration directory, so this is where the emulator
    // looks for the port map's links.
    const std::string ports = m_dir + "/vk540-updater/ports";
    fs::create_directories(ports);
    // Nothing is created at this path. The test reads where the link points and never follows it.
    const std::string other = m_dir + "/other-printer";
    ASSERT_TRUE(m_emulator.start({"--relink-at-loader", "COM3:" + other}, m_dir));
    // The link can only be made after the start, because the emulator's terminal path isn't known
    // before.
    fs::create_symlink(m_emulator.path(), ports + "/COM3");
    ASSERT_TRUE(m_emulator.openPort(9600));
    Bytes version = m_emulator.exchange(kVersionQuery, kVersionReplySize);
    ASSERT_GE(version.size(), kVersionReplySize);
    EXPECT_EQ(fs::read_symlink(ports + "/COM3"), m_emulator.path()) << "moved too early";
    const Bytes deviceData(version.begin() + 12, version.begin() + 31);
    // The answer is read first and the link right after it, without a wait: a link moved only
    // after the answer could still show the old target.
    ASSERT_EQ(m_emulator.exchange(enterCommand(deviceData), 1), Bytes{0x06});
    EXPECT_EQ(fs::read_symlink(ports + "/COM3"), other);
}

TEST_F(EmulatorTest, SplitReplyComesInTwoChunksWithAPause) {
    constexpr std::size_t kIdentityReplySize = 13;
    ASSERT_TRUE(m_emulator.start({"--split", "identity:300"}));
    ASSERT_TRUE(m_emulator.openPort());
    m_emulator.send(kIdentityQuery);
    Bytes reply = m_emulator.read(1);
    ASSERT_FALSE(reply.empty());
    auto firstPart = std::chrono::steady_clock::now();
    // Nothing more within the chunk rule's 150 ms and a margin...
    EXPECT_TRUE(m_emulator.read(1, Millis(180)).empty());
    // The rest is counted from what the first read really returned, so the two parts must add up
    // to 13 bytes.
    Bytes rest = m_emulator.read(kIdentityReplySize - reply.size());
    // 250 and not 300 ms, because the clock here starts only after the first part has been read,
    // later than the emulator's own.
    EXPECT_GE(std::chrono::steady_clock::now() - firstPart, Millis(250));
    reply.insert(reply.end(), rest.begin(), rest.end());
    EXPECT_EQ(reply.size(), kIdentityReplySize);
    EXPECT_EQ(text(reply, 1, 5), "10078");
    // ...and the fault fires once.
    EXPECT_EQ(m_emulator.exchange(kIdentityQuery, kIdentityReplySize).size(), kIdentityReplySize);
}

// One exchange of a parts case: a query and the sizes of the writes its reply comes in.
struct PartsExchange {
    // `parts` lists the sizes in the order of arrival. For a repeated reply it covers both copies,
    // such as 16, 17, 16, 17 for a version reply sent twice and split each time.
    Bytes query;
    std::vector<std::size_t> parts;
};

struct PartsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<PartsExchange> exchanges;
    bool repeated;  // the parts hold the reply twice
};

// Each part is a write of its own: nothing follows it within the updater's 150 ms chunk rule and a
// margin, and joined they give the reply a faultless second query gets (the faults fire once).
TEST_F(EmulatorTest, RepliesGoOutInTheChosenParts) {
    constexpr Millis kWithinChunkRule{180};
    const PartsCase cases[] = {
        {"SplitAfterAnOffset", {"--split", "version:16:300"}, {{kVersionQuery, {16, 17}}}, false},
        {"OffsetBeyondTheReplySendsItWhole",
         {"--split", "identity:50:300"},
         {{kIdentityQuery, {13}}},
         false},
        {"EveryFrame",
         {"--split", "all:1:300"},
         {{kSpeedQuery, {1, 12}}, {kIdentityQuery, {1, 12}}},
         false},
        {"Twice", {"--twice", "identity:300"}, {{kIdentityQuery, {13, 13}}}, true},
        {"TwiceEachCopySplit",
         {"--twice", "version:400", "--split", "version:16:300"},
         {{kVersionQuery, {16, 17, 16, 17}}},
         true},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorProcess emulator;
        ASSERT_TRUE(emulator.start(c.args));
        ASSERT_TRUE(emulator.openPort());
        // With "all" the fault fires once for each kind of frame: the speed and the identity reply
        // are both split, yet each second query comes back whole.
        for (const PartsExchange& exchange : c.exchanges) {
            emulator.send(exchange.query);
            Bytes joined;
            for (std::size_t part = 0; part < exchange.parts.size(); ++part) {
                const Bytes got = emulator.read(exchange.parts[part]);
                ASSERT_EQ(got.size(), exchange.parts[part]) << "part " << part;
                joined.insert(joined.end(), got.begin(), got.end());
                // There is no pause to check after the last part; the longer silence check below
                // shows instead that nothing more comes.
                if (part + 1 < exchange.parts.size()) {
                    EXPECT_TRUE(emulator.read(1, kWithinChunkRule).empty())
                        << "after part " << part;
                }
            }
            EXPECT_TRUE(emulator.readAll().empty()) << "more than the parts";

            emulator.send(exchange.query);
            // The faultless reply is half of the joined bytes when the fault sent it twice: 66
            // bytes joined mean 33 here. It is then doubled to compare with both copies.
            const Bytes whole = emulator.read(joined.size() / (c.repeated ? 2 : 1));
            Bytes expected = whole;
            if (c.repeated) expected.insert(expected.end(), whole.begin(), whole.end());
            EXPECT_EQ(joined, expected);
        }
    }
}

// A reply held back by a fault keeps its place: the reply to the next frame comes after it, not
// before, as on a real line, and a pause inside that next reply is kept from where it really began.
TEST_F(EmulatorTest, ALateReplyHoldsBackTheReplyBehindIt) {
    constexpr Millis kLate{600};
    constexpr Millis kWithinChunkRule{180};
    constexpr std::size_t kIdentityReplySize = 13;
    constexpr std::size_t kVersionFirstPart = 16;
    ASSERT_TRUE(m_emulator.start({"--late", "identity:600", "--split", "version:16:300"}));
    ASSERT_TRUE(m_emulator.openPort());
    const auto sent = std::chrono::steady_clock::now();
    m_emulator.send(kIdentityQuery);
    // Sent without waiting for the identity reply, so the version reply is due while the earlier
    // one is still held back.
    m_emulator.send(kVersionQuery);
    // 13 bytes of identity reply and the first 16 of the version reply, 29 in all. They arrive
    // together once the 600 ms are over.
    Bytes replies = m_emulator.read(kIdentityReplySize + kVersionFirstPart);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kLate - Millis(30));
    ASSERT_EQ(replies.size(), kIdentityReplySize + kVersionFirstPart);
    // The 300 ms pause must start when the first part really leaves. Counted from when the reply
    // was due, it would be over after the 600 ms hold and the rest would follow at once.
    EXPECT_TRUE(m_emulator.read(1, kWithinChunkRule).empty());
    const Bytes rest = m_emulator.read(kVersionReplySize - kVersionFirstPart);
    replies.insert(replies.end(), rest.begin(), rest.end());
    EXPECT_EQ(text(replies, 1, 5), "10078");
    // The version reply starts at offset 13 of the joined bytes, so its text is at 14.
    EXPECT_EQ(text(replies, kIdentityReplySize + 1, 8), "01.20.00");
}

TEST_F(EmulatorTest, ChosenReplyGoesOutAndTheFrameIsStillTaken) {
    startInLoader({"--reply", "header:15 05"}, 115200);
    // The chosen bytes replace the ACK only on the line. The spaced hex "15 05" is sent as two
    // bytes.
    EXPECT_EQ(m_emulator.exchange(header(1, sum16(payload(4))), 2), nak(5));
    EXPECT_EQ(m_emulator.exchange(block(0, payload(4)), 2), kAck) << "the header was taken";
    EXPECT_EQ(m_emulator.exchange(kTransferEnd, 2), kAck);
    EXPECT_EQ(saved(), payload(4));
}

TEST_F(EmulatorTest, MapRefusesAForeignLinkAndRemovesItsOwnAtExit) {
    std::string ports = m_dir + "/vk540-updater/ports";
    fs::create_directories(ports);
    // The target doesn't exist, so this link dangles; the emulator must respect a name that is
    // taken even when it leads nowhere.
    fs::create_symlink(m_dir + "/absent", ports + "/COM2");

    EmulatorProcess refused;
    EXPECT_FALSE(refused.start({"--map", "COM2"}, m_dir));
    // Status 1 is a port name that can't be had, unlike the status 2 of a bad option.
    EXPECT_EQ(refused.waitExit(Millis(5000)), 1);
    EXPECT_EQ(fs::read_symlink(ports + "/COM2"), m_dir + "/absent");

    ASSERT_TRUE(m_emulator.start({"--map", "COM1"}, m_dir));
    EXPECT_EQ(fs::read_symlink(ports + "/COM1"), m_emulator.path());
    EXPECT_EQ(m_emulator.stop(), 0);
    // symlink_status looks at the link itself. A plain exists() follows it, and since the terminal
    // is gone by now, a link left behind would wrongly count as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ports + "/COM1")));
    EXPECT_TRUE(fs::exists(fs::symlink_status(ports + "/COM2")));
}

TEST_F(EmulatorTest, HelpAndVersionPrintAndExitWith0) {
    const std::string version = std::string("vk540-emulator ") + vk::kProgramVersion;
    const std::string usage = "Usage: vk540-emulator [OPTION]...";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--version"}, version},
        {{"--firmware-version", "00.09.99", "--version"}, version},
        {{"--help"}, usage},
        {{"-h"}, usage},
    };
    for (const auto& [args, firstLine] : cases) {
        SCOPED_TRACE(args.front());
        EmulatorProcess emulator;
        // start() takes the first line the emulator prints, here instead of a device path.
        ASSERT_TRUE(emulator.start(args));
        // The header says start() stores the line it read as the path, so path() holds the
        // program's first output line in these cases.
        EXPECT_EQ(emulator.path(), firstLine);
        EXPECT_EQ(emulator.waitExit(Millis(5000)), 0);
    }
}

TEST_F(EmulatorTest, BadOptionExitsWith2) {
    // Besides plain mistakes: --version given the firmware version; a flag given a value (every
    // flag, --print-map-dir too, which would otherwise print and exit 0); an empty value, which
    // must not take the next argument as its value.
    for (auto args : {std::vector<std::string>{"--nak", "header:9"},
                      {"--frobnicate"},
                      {"--map", "COM0"},
                      {"--version", "01.20.00"},
                      {"--version=01.20.00"},
                      {"--quiet=yes"},
                      {"--print-map-dir=yes"},
                      {"--save=", "--quiet"}}) {
        EmulatorProcess emulator;
        // False because nothing was printed on standard output; the exit status below tells a
        // refused option from other failures.
        EXPECT_FALSE(emulator.start(args));
        EXPECT_EQ(emulator.waitExit(Millis(5000)), 2) << args[0];
    }
}

// A fault's value outside its limits is refused with the reason, never taken in part.
TEST_F(EmulatorTest, FaultValuesOutsideTheirLimitsAreRefusedWithTheReason) {
    // Each bad value is paired with a part of the message it must cause. "header:150" has an odd
    // number of digits, and the long one is 4097 bytes, one over the limit.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--split", "version:-1:300"}, "OFFSET is 1 to 4096 bytes"},
        {{"--split", "version:0:300"}, "OFFSET is 1 to 4096 bytes"},
        {{"--split", "version:4097:300"}, "OFFSET is 1 to 4096 bytes"},
        {{"--split", "version:16:-300"}, "MS is 0 to 600000 milliseconds"},
        {{"--split", "version:16:600001"}, "MS is 0 to 600000 milliseconds"},
        {{"--split", "version:1:2:3"}, "expected SEL, SEL:MS or SEL:OFFSET:MS"},
        {{"--twice", "1:-300"}, "MS is 0 to 600000 milliseconds"},
        {{"--twice", "nothing:300"}, "SEL is identity, version"},
        {{"--reply", "header"}, "expected SEL:HEX"},
        {{"--reply", "header:150"}, "HEX is 1 to 4096 bytes"},
        {{"--reply", "header:15G5"}, "HEX is 1 to 4096 bytes"},
        {{"--reply", "header:" + std::string(2 * 4097, '0')}, "HEX is 1 to 4096 bytes"},
        {{"--nak", "all:4"}, "only a header, a block or the end"},
        {{"--nak", "speed:4"}, "only a header, a block or the end"},
        {{"--relink-at-loader", "COM9:/tmp/x"}, "expected COM1 to COM8, a colon and a path"},
        {{"--relink-at-loader", "COM1:"}, "expected COM1 to COM8, a colon and a path"},
        {{"--hang-up", "1:300"}, "expected SEL alone"},
    };
    for (const auto& [args, reason] : cases) {
        // Cut to 40 characters because one of the values is more than 8000 characters long.
        SCOPED_TRACE(args[0] + " " + args[1].substr(0, 40));
        const std::string log = m_dir + "/stderr";
        EmulatorProcess emulator;
        EXPECT_FALSE(emulator.start(args, {}, log));
        // The log is read only after the process has ended, so the whole message is in the file by
        // then.
        EXPECT_EQ(emulator.waitExit(Millis(5000)), 2);
        std::ifstream in(log);
        const std::string said(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(said.find(reason), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace emutest
