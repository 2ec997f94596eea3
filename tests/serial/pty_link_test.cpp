// The serial link on real pseudo-terminals, in real time: chunking by pauses, time limits, the
// reply buffer, exclusivity and the terminal settings a device shows after OpenPort.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "base/sliced_clock.h"
#include "serial/link_ops.h"
#include "serial/serial_link.h"
#include "serial/test_ports.h"
#include "serial/write_bound.h"

namespace vk::serial {
namespace {

using std::chrono::milliseconds;
using vk::test::Bytes;
using vk::test::PtyPeer;
using vk::test::TestPorts;
using SteadyClock = std::chrono::steady_clock;

// The name every test here opens; SetUp points it at the test's own pseudo-terminal and TearDown
// points it back at a path that does not exist.
constexpr const char* kPort = "COM3";
// Filler for the reply buffer. It differs from the 0x39 and 0x00 that a time-out writes, so a byte
// that still holds it shows the link did not write there.
constexpr uint8_t kUntouched = 0xAA;
// Long enough past the 150 ms rule that the reader has surely announced the chunk.
constexpr milliseconds kChunkSettled{300};

// Rounds down to whole milliseconds: 99.9 ms counts as 99 and fails a lower limit of 100.
milliseconds Since(SteadyClock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start);
}

// Byte i is (7i + 1) mod 256: 1, 8, 15 and so on. The values repeat only after 256 bytes, so a
// lost, doubled or swapped byte shows in a comparison.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

class PtyLinkTest : public ::testing::Test {
  protected:
    // When the assertion fails, the test body is skipped but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(m_peer.valid());
        TestPorts().map(kPort, m_peer.slavePath());
        m_reply.fill(kUntouched);
    }
    // The port map belongs to the whole process and outlives the fixture, so the name must not
    // keep pointing at a pseudo-terminal that is about to go.
    void TearDown() override {
        m_link.ClosePort();
        TestPorts().map(kPort, TestPorts().absentPath());
    }

    // The last argument asks for a lasting open, not a probe. A failed assertion leaves only this
    // helper; the calling test runs on.
    void open(uint32_t baud = 9600) { ASSERT_TRUE(m_link.OpenPort(kPort, baud, false)); }

    // Copies the bytes out, so the next ReadResponse may reuse the buffer. A count of 0 gives an
    // empty result; count must not exceed the buffer's size.
    Bytes replyBytes(uint16_t count) const {
        return Bytes(m_reply.begin(), m_reply.begin() + count);
    }

    // Declared before the link and so destroyed after it: the link never outlives the other end of
    // its line.
    PtyPeer m_peer;
    SerialLink m_link;
    // ReadResponse gets a bare pointer and no length, so the buffer must have the full size the
    // link may fill.
    std::array<uint8_t, kReaderBufferSize> m_reply{};
};

// The pause between the two halves of a reply, and the chunks expected for it. The number of
// chunks is also the number of reads made.
struct SplitCase {
    milliseconds pause;
    std::vector<Bytes> chunks;
};

// The pauses stay about 100 ms away from the 150 ms rule on either side, which leaves room for a
// late wake-up of the sending thread.
TEST_F(PtyLinkTest, APauseOfMoreThan150MsSplitsAReplyAndAShortOneDoesNot) {
    const Bytes head = {0x02, 0x41, 0x42};
    const Bytes tail = {0x43, 0x44, 0x03};
    const std::vector<SplitCase> cases = {
        {milliseconds{250}, {head, tail}},
        {milliseconds{60}, {{0x02, 0x41, 0x42, 0x43, 0x44, 0x03}}},
    };
    open();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.pause.count());
        // The sender needs a thread of its own: the first ReadResponse has to be waiting while the
        // second half is still to come.
        std::thread printer([&] {
            m_peer.send(head);
            std::this_thread::sleep_for(row.pause);
            m_peer.send(tail);
        });
        std::vector<Bytes> received;
        for (std::size_t i = 0; i < row.chunks.size(); ++i) {
            received.push_back(
                replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock())));
        }
        printer.join();
        EXPECT_EQ(received, row.chunks);
        // Both cases share one open link, so this also shows that the next case starts with
        // nothing left over.
        EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock()), 0)
            << "nothing more arrives";
    }
}

// A chunk ends at a pause or at 1200 bytes, whichever comes first: the first 1200 bytes are handed
// over because the chunk is full, the other 300 because nothing follows them.
TEST_F(PtyLinkTest, FifteenHundredBytesWithoutAPauseArriveAs1200And300) {
    open();
    const Bytes sent = Pattern(1500);
    m_peer.send(sent);
    const Bytes first =
        replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock()));
    const Bytes second =
        replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock()));
    EXPECT_EQ(first, Bytes(sent.begin(), sent.begin() + 1200));
    EXPECT_EQ(second, Bytes(sent.begin() + 1200, sent.end()));
}

// Each sleep is longer than the gap rule, so the two sends cannot merge into one chunk. The second
// is announced while the first is still unread, and must not overwrite it.
TEST_F(PtyLinkTest, ChunksThatArriveBeforeAReadAreTakenInTheirOrderAndNoneIsLost) {
    open();
    m_peer.send({0x11, 0x12, 0x13});
    std::this_thread::sleep_for(kChunkSettled);
    m_peer.send({0x21, 0x22});
    std::this_thread::sleep_for(kChunkSettled);
    EXPECT_EQ(replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock())),
              (Bytes{0x11, 0x12, 0x13}));
    EXPECT_EQ(replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock())),
              (Bytes{0x21, 0x22}));
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock()), 0);
}

// PurgePort does not drop a chunk that is already announced: the read after it still returns both
// bytes.
TEST_F(PtyLinkTest, AChunkAnnouncedBeforeTheCallIsReturnedAtOnceAlsoAfterAPurge) {
    open();
    for (const bool purge : {false, true}) {
        SCOPED_TRACE(purge ? "after PurgePort" : "no purge");
        m_peer.send({0x06, 0x07});
        std::this_thread::sleep_for(kChunkSettled);
        if (purge) {
            EXPECT_TRUE(m_link.PurgePort());
        }
        const auto start = SteadyClock::now();
        EXPECT_EQ(replyBytes(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock())),
                  (Bytes{0x06, 0x07}));
        // Far below the 150 ms gap, so the call cannot have waited for a new pause.
        EXPECT_LT(Since(start), milliseconds{50});
    }
}

// How long a read without a reply may take: at least the first limit, less than the second.
struct LimitCase {
    ReplyWait wait;
    milliseconds atLeast;
    milliseconds below;
};

TEST_F(PtyLinkTest, ATimeOutLeavesSixNinesThenZerosUpToByte999) {
    // Normal's 6 s is the same code with another constant; it is not worth the wait here.
    const LimitCase cases[] = {
        {ReplyWait::Drain, milliseconds{100}, milliseconds{400}},
        {ReplyWait::Probe, milliseconds{2000}, milliseconds{2400}},
    };
    open();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.atLeast.count());
        // Filled anew each round; otherwise the nines and zeros of the round before would satisfy
        // the check.
        m_reply.fill(kUntouched);
        const auto start = SteadyClock::now();
        EXPECT_EQ(m_link.ReadResponse(m_reply.data(), row.wait, SystemClock()), 0);
        const auto took = Since(start);
        EXPECT_GE(took, row.atLeast);
        EXPECT_LT(took, row.below);
        for (std::size_t i = 0; i < m_reply.size(); ++i) {
            // Byte 5 is 0x39, bytes 6 and 999 are 0x00, and byte 1000 still holds the filler.
            const uint8_t expected = i < 6 ? 0x39 : i < 1000 ? 0x00 : kUntouched;
            ASSERT_EQ(m_reply[i], expected) << "byte " << i;
        }
    }
}

// The zeros are written for a real reply too, so a short one is not followed by remains of a
// longer one within the first 1000 bytes.
TEST_F(PtyLinkTest, AOneByteChunkLeavesBytes1To999AtZero) {
    open();
    m_peer.send({0x15});
    ASSERT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock()), 1);
    EXPECT_EQ(m_reply[0], 0x15);
    for (std::size_t i = 1; i < m_reply.size(); ++i) {
        ASSERT_EQ(m_reply[i], i < 1000 ? 0x00 : kUntouched) << "byte " << i;
    }
}

// The UI thread waits on its window's clock: the window is served while the wait lasts.
TEST_F(PtyLinkTest, TheCallersClockIsServedWhileTheWaitLasts) {
    open();
    int calls = 0;
    SlicedClock windowClock(
        SystemClock(), [&] { ++calls; }, milliseconds{20});
    windowClock.setServing(true);
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, windowClock), 0);
    // 100 ms in slices of 20 ms: five calls, fewer only on a badly loaded machine.
    EXPECT_GE(calls, 3);
}

// The peer reads only after SendFrame has returned, so the frame has to fit into the
// pseudo-terminal's buffers.
TEST_F(PtyLinkTest, SendFrameWritesEveryByteBeforeItReturns) {
    open();
    const Bytes frame = Pattern(1024);
    EXPECT_TRUE(m_link.SendFrame(frame.data(), frame.size()));
    EXPECT_EQ(m_peer.receive(), frame);
}

// A line whose other end stops taking data (here: nobody reads the pseudo-terminal, whose buffers
// hold far less than the frame) ends the write within its bound instead of holding the caller; a
// frame that fits goes out whole afterwards.
TEST_F(PtyLinkTest, AWriteTheLineStopsTakingEndsWithinItsBound) {
    // A high speed keeps the test short, as the bound grows with the line time: at ten bits a
    // byte, 100000 bytes take about 1.1 s here but about 104 s at 9600 baud.
    constexpr uint32_t kFastest = 921600;
    open(kFastest);
    const Bytes frame = Pattern(100000);
    const milliseconds bound = WriteBound(frame.size(), kFastest);  // 1085 ms + 2000 ms
    const auto start = SteadyClock::now();
    EXPECT_FALSE(m_link.SendFrame(frame.data(), frame.size()));
    const milliseconds took = Since(start);
    // The lower limit shows that the write ended because its time ran out, not through an early
    // error; the upper one allows for a loaded machine.
    EXPECT_GE(took, bound - milliseconds{50});
    EXPECT_LT(took, bound + milliseconds{1500});

    // Besides counting what the line took, this empties its buffers, which makes room for the
    // small frame.
    const Bytes got = m_peer.receive();
    EXPECT_LT(got.size(), frame.size());
    const Bytes small = Pattern(64);
    EXPECT_TRUE(m_link.SendFrame(small.data(), small.size()));
    const Bytes after = m_peer.receive();
    // Remains of the large frame may come first, so only the tail is compared. Without this check
    // the iterator below could point before the start of the received bytes.
    ASSERT_GE(after.size(), small.size());
    EXPECT_TRUE(std::equal(small.begin(), small.end(), after.end() - small.size()));
}

TEST_F(PtyLinkTest, WithNoPortOpenNothingIsTouched) {
    const uint8_t frame[] = {0x1B, 0x40};
    EXPECT_FALSE(m_link.PortIsOpen());
    EXPECT_FALSE(m_link.SendFrame(frame, sizeof frame));
    // Unlike a time-out on an open port, this 0 comes without the nines and zeros: the whole
    // buffer keeps its filler.
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 0);
    for (const uint8_t byte : m_reply) ASSERT_EQ(byte, kUntouched);
    EXPECT_FALSE(m_link.PurgePort());
    EXPECT_FALSE(m_link.EscapeLine(SETRTS));
    EXPECT_EQ(m_link.GetModemStatus(), 0u);
    EXPECT_FALSE(m_link.PortIsPseudoTerminal());
}

TEST_F(PtyLinkTest, APseudoTerminalWithoutModemLinesReportsCtsOn) {
    open();
    // Compared for equality, not as a bit test: no other modem bit may be set.
    EXPECT_EQ(m_link.GetModemStatus(), MS_CTS_ON);

    EXPECT_TRUE(m_link.PortIsPseudoTerminal())
        << "the sample-image guard must let an emulator through";
}

TEST_F(PtyLinkTest, APortIsHeldExclusivelyEvenAgainstThisProcess) {
    open();
    EXPECT_EQ(OpenPlatformPort(kPort), nullptr);
    EXPECT_FALSE(m_link.OpenPort(kPort, 9600, true)) << "a probe of a held port fails";
    // The link refuses a second open while it holds the port, and the refusal must leave the first
    // open in place, as the next line checks.
    EXPECT_FALSE(m_link.OpenPort(kPort, 9600, false));
    EXPECT_TRUE(m_link.PortIsOpen());
    m_link.ClosePort();
    EXPECT_NE(OpenPlatformPort(kPort), nullptr) << "free again after ClosePort";
}

TEST_F(PtyLinkTest, AProbeLeavesTheLinkClosedAndThePortFree) {
    EXPECT_TRUE(m_link.OpenPort(kPort, 9600, true));
    EXPECT_FALSE(m_link.PortIsOpen());
    const uint8_t frame[] = {0x10};
    EXPECT_FALSE(m_link.SendFrame(frame, sizeof frame));
    // The port returned here is a temporary, released at the end of the statement; that is why the
    // holder below can open it again.
    EXPECT_NE(OpenPlatformPort(kPort), nullptr);

    const auto holder = OpenPlatformPort(kPort);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(m_link.OpenPort(kPort, 9600, true)) << "held by someone else";
}

TEST_F(PtyLinkTest, ClosePortTwiceAndReopen) {
    open();
    EXPECT_TRUE(m_link.ClosePort());
    EXPECT_TRUE(m_link.ClosePort());
    EXPECT_FALSE(m_link.PortIsOpen());
    open();
    // A byte that arrives shows that the second open started a working reader.
    m_peer.send({0x31});
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock()), 1);
}

// Bytes received before the close belong to the old session; handed over after the reopen, they
// would pass for the answer to a new command.
TEST_F(PtyLinkTest, AReopenStartsWithNoChunkAnnounced) {
    open();
    m_peer.send({0x41, 0x42});
    std::this_thread::sleep_for(kChunkSettled);
    m_link.ClosePort();
    open(57600);
    EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Drain, SystemClock()), 0);
}

TEST_F(PtyLinkTest, ClosePortWakesAReaderThatWaitsForItsFirstByte) {
    open();
    std::this_thread::sleep_for(milliseconds{50});  // the reader is now blocked in its read
    const auto start = SteadyClock::now();
    m_link.ClosePort();
    // No byte ever arrives here, so a close that merely waited for the reader's read to return
    // would hang.
    EXPECT_LT(Since(start), milliseconds{300});
}

TEST_F(PtyLinkTest, AfterTheLineHangsUpEveryReadIsAnImmediateTimeOut) {
    open();
    m_peer.send({0x51, 0x52, 0x53});
    // Takes a real chunk first, so that there is old data which the reads after the hang-up could
    // wrongly return.
    ASSERT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Probe, SystemClock()), 3);
    m_peer.hangUp();
    std::this_thread::sleep_for(milliseconds{100});
    // The second round shows that the state lasts. Normal would otherwise wait 6 s, so a quick
    // return means the link knows its reader is gone.
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_reply.fill(kUntouched);
        const auto start = SteadyClock::now();
        EXPECT_EQ(m_link.ReadResponse(m_reply.data(), ReplyWait::Normal, SystemClock()), 0)
            << "no stale chunk";
        EXPECT_LT(Since(start), milliseconds{100});
        EXPECT_EQ(replyBytes(8), (Bytes{0x39, 0x39, 0x39, 0x39, 0x39, 0x39, 0x00, 0x00}));
    }
    EXPECT_TRUE(m_link.PortIsOpen()) << "open without a reader until ClosePort";
    EXPECT_TRUE(m_link.ClosePort());
}

TEST_F(PtyLinkTest, TheDeviceIsRaw8N1WithoutFlowControlAtTheGivenSpeed) {
    for (const auto& [baud, constant] : {std::pair{9600u, B9600}, std::pair{57600u, B57600}}) {
        SCOPED_TRACE(baud);
        // Start from a cooked, echoing, 7E2 line with hardware flow control at another speed.
        termios before{};
        ASSERT_EQ(::tcgetattr(m_peer.master(), &before), 0);
        before.c_iflag |= ICRNL | IXON | IXOFF | INPCK;
        before.c_oflag |= OPOST | ONLCR;
        before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        // The size bits are a field, not single flags, so they are cleared before CS7 is set; CS7
        // on top of CS8 would still read as CS8.
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
        ::cfsetispeed(&before, B1200);
        ::cfsetospeed(&before, B1200);
        // A pseudo-terminal keeps CS8 without parity whatever is asked, so once the link has put
        // this very line back at its close the request changes nothing and reports EINVAL: what
        // counts is the line the open meets.
        ::tcsetattr(m_peer.master(), TCSANOW, &before);
        // Read back to make sure the line really starts cooked and at 1200 baud. If it were raw
        // already, the checks after the open would pass without the link doing anything.
        termios met{};
        ASSERT_EQ(::tcgetattr(m_peer.master(), &met), 0);
        ASSERT_EQ(met.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
        ASSERT_EQ(::cfgetospeed(&met), B1200);

        open(baud);
        termios after{};
        ASSERT_EQ(::tcgetattr(m_peer.master(), &after), 0);  // a master reads its slave's settings
        EXPECT_EQ(::cfgetospeed(&after), constant);
        EXPECT_EQ(::cfgetispeed(&after), constant);
        EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(after.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(after.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(after.c_iflag & (ICRNL | IXON | IXOFF | INPCK | ISTRIP | INLCR | IGNCR), 0u);
        EXPECT_EQ(after.c_oflag & OPOST, 0u);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With these two values a read blocks until one byte is there and the terminal runs no
        // timer, so the 150 ms gap has to be timed by the link.
        EXPECT_EQ(after.c_cc[VMIN], 1);
        EXPECT_EQ(after.c_cc[VTIME], 0);
        // The port is held exclusively, so the next round's open would fail without this.
        m_link.ClosePort();
    }
}

TEST_F(PtyLinkTest, OnlyATerminalDeviceIsAPort) {
    const std::string file = TestPorts().root() + "/not-a-port";
    { std::ofstream(file) << ""; }
    // A regular file, a character device that is no terminal, and a folder: each exists, yet both
    // the probe and the lasting open must refuse it.
    for (const std::string& target : {file, std::string("/dev/null"), TestPorts().root()}) {
        SCOPED_TRACE(target);
        TestPorts().map(kPort, target);
        EXPECT_FALSE(m_link.OpenPort(kPort, 9600, true));
        EXPECT_FALSE(m_link.OpenPort(kPort, 9600, false));
        EXPECT_FALSE(m_link.PortIsOpen());
    }
    // The refused opens must not have written anything to the file either.
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    TestPorts().map(kPort, TestPorts().absentPath());
    EXPECT_FALSE(m_link.OpenPort(kPort, 9600, true)) << "a name mapped to nothing";
}

// Root is never refused by the exclusive flag, so the flag left behind by a close is only seen by a
// normal user: the port is opened and closed here as root, then reopened by `nobody`.
TEST_F(PtyLinkTest, ANormalUserCanReopenAPortThatWasClosed) {
    constexpr const char* kSetpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the pseudo-terminal to nobody";
    if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody == nullptr || nogroup == nullptr) GTEST_SKIP() << "no user nobody or group nogroup";

    // The new user needs the device itself, and on the next line a way through the folder that
    // holds the port map.
    ASSERT_EQ(::chown(m_peer.slavePath().c_str(), nobody->pw_uid, nogroup->gr_gid), 0);
    ASSERT_EQ(::chmod(TestPorts().root().c_str(), 0755), 0);  // mkdtemp made it private
    open();
    m_link.ClosePort();

    const std::string helper = VK_REOPEN_HELPER;
    std::vector<std::string> args = {kSetpriv,         "--reuid=nobody", "--regid=nogroup",
                                     "--clear-groups", helper,           kPort};
    // The pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // The child inherits the environment and with it the private port map; the helper exits with 2
    // when XDG_CONFIG_HOME is not set.
    ASSERT_EQ(::posix_spawn(&child, kSetpriv, nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the user could not open the port (1) or was refused (2)";
}

}  // namespace
}  // namespace vk::serial
