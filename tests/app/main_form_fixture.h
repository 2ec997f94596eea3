#pragma once
// The form's test bench: a fake view that records what the operator would see as a list of words,
// a link that reports its opens and closes, a fake monitor and flash guard, and a fixture that
// wires them to a form over a scripted printer on a virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "fixtures/scripted_link.h"
#include "fixtures/virtual_clock.h"

namespace vk::app::test_form {

using test::Bytes;
using Events = std::vector<std::string>;

// The window: every call is one event; what a test looks at is kept as state too.
class FakeView final : public FormView {
  public:
    explicit FakeView(Events& events) : m_events(events) {}

    void SetLampPicture(LampColour) override { log("lamp"); }
    // Kept as state only: showing or hiding the lamp adds no event, so blinking does not disturb a
    // test of the order.
    void SetLampVisible(bool visible) override { lampVisible = visible; }
    bool LampVisible() const override { return lampVisible; }
    void SetLampTimerEnabled(bool enabled) override {
        timerEnabled = enabled;
        log(enabled ? "timer on" : "timer off");
    }
    void SetVersionText(const std::string& text) override {
        version = text;
        log("version " + text);
    }
    void SetUpdateEnabled(bool enabled) override {
        updateEnabled = enabled;
        log(enabled ? "update on" : "update off");
    }
    void FillPortList(const std::vector<std::string>& names) override {
        ports = names;
        // A refill drops the selection, so PortText is empty until SelectPort is called again.
        selectedPort = -1;
        log("fill");
    }
    void SelectPort(int index) override { selectedPort = index; }
    // Any negative index reads as no selection; one past the end of the list throws
    // std::out_of_range from at().
    std::string PortText() override { return selectedPort < 0 ? "" : ports.at(selectedPort); }
    void SelectSpeed(int index) override { selectedSpeed = index; }
    // The index is not checked here, so SelectSpeed must be given a row of kSpeedTable; row 0
    // holds until then.
    std::string SpeedText() override { return kSpeedTable[selectedSpeed].text; }
    void SetListsEnabled(bool enabled) override {
        listsEnabled = enabled;
        log(enabled ? "lists on" : "lists off");
    }
    void SetTitleText(const std::string& text) override { title = text; }
    void SetWarningText(const std::string& text) override { warning = text; }
    void SetReleaseText(const std::string& text) override { release = text; }
    void SetTitleColour(uint32_t rgb) override { titleColour = rgb; }
    void SetWaitVisible(bool visible) override { log(visible ? "wait shown" : "wait hidden"); }
    void SetProgressVisible(bool visible) override {
        log(visible ? "progress shown" : "progress hidden");
    }
    void SetProgressMaximum(uint32_t maximum) override { log("max " + std::to_string(maximum)); }
    void SetProgressPosition(uint32_t) override {}
    void RemoveCloseBox() override { log("no close box"); }
    void SetInputDiscarded(bool discarded) override {
        // Only a change is logged: calls with true, true, false leave "discard" and "accept", one
        // each.
        if (discarded != inputDiscarded) log(discarded ? "discard" : "accept");
        inputDiscarded = discarded;
    }
    void Repaint() override { ++repaints; }
    void ServePending() override {
        ++served;
        // Runs inside the form's own call, so a test can change state or press on while the form
        // is still at work.
        if (onServe) onServe();
    }
    MessageAnswer ShowBox(const MessageBoxRequest& request) override {
        // The request is stored and logged before onBox runs, so the hook already finds it in
        // boxes. An Ok box is answered Ok and every other kind Yes, so no test gets a refusal from
        // here.
        boxes.push_back(request);
        log("box");
        if (onBox) onBox(request);
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
    void EndApplication(int exitCode) override { log("end " + std::to_string(exitCode)); }

    std::vector<std::string> ports;
    int selectedPort = -1;
    int selectedSpeed = 0;
    std::string title, warning, release, version;
    uint32_t titleColour = 0;
    bool lampVisible = true, timerEnabled = false, updateEnabled = false, listsEnabled = true;
    bool inputDiscarded = false;
    int repaints = 0, served = 0;
    std::vector<MessageBoxRequest> boxes;
    std::function<void()> onServe;
    std::function<void(const MessageBoxRequest&)> onBox;

  private:
    void log(std::string what) { m_events.push_back(std::move(what)); }
    Events& m_events;
};

// The link as the form uses it: opens and closes are events; a test may make an open throw.
class WatchedLink final : public serial::ForwardingLink {
  public:
    WatchedLink(test::ScriptedLink& link, Events& events)
        : ForwardingLink(link), m_events(events) {}
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        if (throwOnOpen && !probeOnly) throw std::runtime_error("no reader thread");
        const bool opened = inner().OpenPort(name, baud, probeOnly);
        if (!probeOnly) m_events.push_back("open " + name + " " + std::to_string(baud));
        return opened;
    }
    bool ReopenPort(const std::string& name, uint32_t baud) override {
        if (throwOnOpen) throw std::runtime_error("no reader thread");
        const bool opened = inner().ReopenPort(name, baud);
        m_events.push_back("open " + name + " " + std::to_string(baud));
        return opened;
    }
    bool ClosePort() override {
        m_events.push_back("close");
        return inner().ClosePort();
    }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        if (throwOnSend) throw std::runtime_error("write exploded");
        return inner().SendFrame(bytes, length);
    }
    bool throwOnOpen = false;
    bool throwOnSend = false;

  private:
    Events& m_events;
};

// Nothing runs behind it: each call only leaves its word, and the clock given to
// HoldIdentifications is not used, so holding takes no virtual time.
class FakeMonitor final : public printer::MonitorControl {
  public:
    explicit FakeMonitor(Events& events) : m_events(events) {}
    void StartMonitor() override { m_events.push_back("start"); }
    void StopMonitor() override { m_events.push_back("stop"); }
    void HoldIdentifications(Clock&) override { m_events.push_back("hold"); }
    void ReleaseIdentifications() override { m_events.push_back("release"); }
    void ForgetPrinter() override { m_events.push_back("forget"); }

  private:
    Events& m_events;
};

class FakeGuard final : public system::FlashGuard {
  public:
    explicit FakeGuard(Events& events) : m_events(events) {}
    void Arm() override { m_events.push_back("guard on"); }
    void Disarm() override { m_events.push_back("guard off"); }
    bool StopRequestedWhileArmed() const override { return stopRequested; }
    std::string ArmShortfall() const override { return shortfall; }

    bool stopRequested = false;  // as if a signal had come while armed
    std::string shortfall;

  private:
    Events& m_events;
};

constexpr Millis kReplyDelay{170};  // a printer's answer, announced after the 150 ms pause

class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"", "COM1", "COM2", "COM4", "COM6", "COM7", "COM8"})
            scripted.refusePort(name);
        state.DetectedVersion = {'0', '1', '.', '2', '0', '.', '0', '0', '\0'};
        state.ModelCode = {'1', '0', '0', '7', '8', '\0'};
        std::filesystem::remove_all(std::filesystem::path(logPath).parent_path());
        state.DeviceData.fill(0xA0);
        scripted.setResponder([this](const Bytes& frame, test::ScriptedLink& line) {
            if (frame.size() == 2 && frame[1] == 0xC7) {
                // 'V', the version at 1..8, three bytes not examined, the device data at 12..30.
                Bytes reply(12 + state.DeviceData.size(), '/');
                reply[0] = 'V';
                std::copy_n(state.DetectedVersion.begin(), 8, reply.begin() + 1);
                std::copy(state.DeviceData.begin(), state.DeviceData.end(), reply.begin() + 12);
                line.reply(reply, versionDelay);
            } else if (frame.size() == 2 && frame[1] == 0xC3) {
                // 'I', the model code at 1..5, the rest not examined.
                const std::string reply = std::string("I") + state.ModelCode.data() + ",VK\r";
                line.reply(Bytes(reply.begin(), reply.end()), kReplyDelay);
            } else if (frame[0] == 0x1C) {
                if (loaderAnswers) line.reply(Bytes{0x06}, kReplyDelay);
            } else if (frame[0] == 0x01) {
                if (blockReplies.empty()) {
                    line.reply(blockReply, kReplyDelay);
                } else {
                    line.reply(blockReplies.front(), kReplyDelay);
                    blockReplies.erase(blockReplies.begin());
                }
            } else if (frame.size() == 2 && frame[1] == 0xE5) {
                line.reply(Bytes(13, 0x31), kReplyDelay);  // a speed reply without the mark
            } else {
                line.reply(Bytes{0x06, 0x00}, kReplyDelay);
            }
        });
    }

    void startUp() {
        form.StartUp();
        // Empties the list only; what start-up set in the view's fields can still be read.
        events.clear();
    }
    // The printer identified, as the monitor would have left it.
    void identified() {
        state.PrinterIdentified = 1;
        // Logs "update on" like any call to the view, which is why the list is emptied after it.
        view.SetUpdateEnabled(true);
        events.clear();
    }
    bool happened(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    std::size_t at(const std::string& event) const {
        // Gives the position of the first occurrence, or events.size() when there is none. A
        // missing event therefore compares as later than every recorded one; check happened() as
        // well when comparing positions.
        return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) -
                                        events.begin());
    }

    Events events;
    test::VirtualClock clock;
    test::ScriptedLink scripted{clock};
    WatchedLink link{scripted, events};
    FakeView view{events};
    FakeMonitor monitor{events};
    FakeGuard guard{events};
    printer::PrinterStateData state;
    printer::FrameBuffers frames;
    Millis versionDelay = kReplyDelay;
    bool loaderAnswers = true;
    Bytes blockReply{0x06, 0x00};
    std::vector<Bytes> blockReplies;  // the replies to the next blocks sent, before blockReply
    // A folder of each test's own: ctest runs the cases in parallel processes, and a shared record
    // would hold the lines of another case.
    std::string logPath = ::testing::TempDir() + "vk540-form-test-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                          "/updates.log";
    system::UpdateLog log{logPath};
    MainForm form{view, FormParts{link, monitor, state, frames, clock, guard, log,
                                  update::FirmwareImages, false, false, clock}};

    // The parts of a second form whose terminal lines go to `console` and whose ports beyond the
    // list come from `beyond`, for the cases that watch start-up itself.
    FormParts partsTelling(std::vector<std::string>& console,
                           std::function<std::vector<std::string>()> beyond = {}) {
        FormParts parts{link,  monitor, state, frames, clock, guard, log, update::FirmwareImages,
                        false, false,   clock};
        parts.console = [&console](const std::string& line) { console.push_back(line); };
        parts.portsBeyondTheList = std::move(beyond);
        return parts;
    }
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    // A file that cannot be opened yields no characters, so the result is an empty string rather
    // than an error.
    text << in.rdbuf();
    return text.str();
}

}  // namespace vk::app::test_form
