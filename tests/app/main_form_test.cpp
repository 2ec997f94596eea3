// The form's behaviour without a toolkit: start-up, the change of port or speed, destruction, and
// the window's side of an update, driven through a fake view against a scripted printer on a
// virtual clock. What the operator would see is recorded as a list of words.

#include "app/main_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/main_form_fixture.h"

namespace vk::app {
namespace {

using namespace test_form;
using enum ControlId;

TEST_F(MainFormTest, StartUpListsTheOpenablePortsAndOpensTheFirstAt9600) {
    form.StartUp();
    EXPECT_EQ(view[cbPorta].items, (std::vector<std::string>{"COM3", "COM5"}));
    EXPECT_EQ(view[cbPorta].selected, 0);
    EXPECT_EQ(view.SelectedText(cbSpeedPC), "9600");
    EXPECT_EQ(events, (Events{"lbRelease text VERSÃO FINAL", "lbVersion text ", "cbPorta fill",
                              "cbSpeedPC select " + std::to_string(kStartSpeedEntry),
                              "open COM3 9600", "cbPorta select 0", "lbMain text " + TitleText(),
                              "timer on", "start", "StaticText1 text " + WarningText()}));
    EXPECT_GE(view.repaints, 1);
    EXPECT_TRUE(view.boxes.empty());
    form.FormShow();
    EXPECT_EQ(view[lbMain].colour, 0x2070FFu);
    EXPECT_EQ(view[lbRelease].colour, 0x2070FFu);
    EXPECT_EQ(view[lbVersion].colour, 0u) << "the system's colour stays where the layout sets it";
}

// With no name that opens, the operator is told why for each name once the window serves its
// events, and again with a pick of a speed; a permission comes with its remedy, on stderr too.
TEST_F(MainFormTest, WithoutPortsEachNameIsShownWithItsReasonAndRemedy) {
    for (const char* name : {"COM1", "COM2", "COM4", "COM6", "COM7", "COM8"})
        scripted.problems[name] = serial::PortProblem::Absent;
    scripted.problems["COM3"] = serial::PortProblem::NoPermission;
    scripted.problems["COM5"] = serial::PortProblem::NoPermission;
    scripted.refusePort("COM3");
    scripted.refusePort("COM5");
    std::vector<std::string> console;
    MainForm alone{view, partsTelling(console)};
    alone.StartUp();
    EXPECT_TRUE(view[cbPorta].items.empty());
    EXPECT_EQ(view[cbPorta].selected, -1);
    EXPECT_TRUE(view.boxes.empty()) << "not before the window is served";
    EXPECT_TRUE(happened("start")) << "the monitor runs even without a port";
    ASSERT_EQ(console.size(), 8u);
    EXPECT_EQ(console[2].rfind("not listed: COM3 (", 0), 0u) << console[2];
    // The remedy is the system's own: the group dialout on Linux (start_up_permission_test),
    // closing the program that holds the port on Windows.
    EXPECT_NE(console[2].find(std::string(") no permission: ") +
                              PortRemedyForRecord(serial::PortProblem::NoPermission)),
              std::string::npos)
        << console[2];
    EXPECT_NE(console[0].find(") absent"), std::string::npos) << console[0];

    alone.StartUpShown();
    const std::string reasons =
        "\r\n\r\nCOM1: A porta não existe neste computador.\r\n"
        "COM2: A porta não existe neste computador.\r\n"
        "COM3: Sem permissão para abrir a porta.\r\n"
        "COM4: A porta não existe neste computador.\r\n"
        "COM5: Sem permissão para abrir a porta.\r\n"
        "COM6: A porta não existe neste computador.\r\n"
        "COM7: A porta não existe neste computador.\r\n"
        "COM8: A porta não existe neste computador.\r\n\r\n" +
        std::string(PortRemedyText(serial::PortProblem::NoPermission));
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].caption, "Aviso");
    EXPECT_EQ(view.boxes[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(view.boxes[0].text, "Nenhuma porta serial pôde ser aberta." + reasons);
    alone.StartUpShown();
    EXPECT_EQ(view.boxes.size(), 1u) << "shown once";

    view.Select(cbSpeedPC, 4);
    events.clear();
    alone.cbPortaChange();
    ASSERT_EQ(view.boxes.size(), 2u);
    EXPECT_EQ(view.boxes[1].text, "Nenhuma porta serial disponível." + reasons);
    EXPECT_EQ(view.boxes[1].caption, "Erro");
    EXPECT_EQ(view.boxes[1].icon, MessageIcon::Error);
    EXPECT_FALSE(happened("start")) << "no monitor after a failed reopen";
}

// A serial device that no listed name reaches (Windows made the adapter COM12; on Linux a device
// without a COM name) is named among start-up's reasons with the remedy of the system, in the box
// and on the terminal, and in the record; the list itself stays COM1 to COM8.
TEST_F(MainFormTest, PortsBeyondTheListAreNamedAmongTheReasonsWithTheirRemedy) {
    for (const char* name : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"})
        scripted.refusePort(name);
    std::vector<std::string> console;
    int looked = 0;
    MainForm alone{view, partsTelling(console, [&] {
                       ++looked;
                       return std::vector<std::string>{"COM12", "COM40"};
                   })};
    alone.StartUp();
    EXPECT_EQ(looked, 1);
    EXPECT_TRUE(view[cbPorta].items.empty());
    const std::string remedy = PortRemedyForRecord(serial::PortProblem::BeyondTheList);
    ASSERT_EQ(console.size(), 10u);
    EXPECT_EQ(console[8], "not listed: COM12 exists, outside the list COM1 to COM8: " + remedy);
    EXPECT_EQ(console[9], "not listed: COM40 exists, outside the list COM1 to COM8: " + remedy);
    const std::string record = ReadFile(logPath);
    EXPECT_NE(record.find("; COM12 exists, outside the list COM1 to COM8: " + remedy),
              std::string::npos)
        << record;

    alone.StartUpShown();
    ASSERT_EQ(view.boxes.size(), 1u);
    const std::string& text = view.boxes[0].text;
    EXPECT_NE(text.find("\r\nCOM8: A porta está em uso por outro programa.\r\n"
                        "COM12: A porta existe, mas fora da lista (COM1 a COM8).\r\n"
                        "COM40: A porta existe, mas fora da lista (COM1 a COM8).\r\n\r\n"),
              std::string::npos)
        << text;
    // Once, after the reasons.
    const std::string remedyText = PortRemedyText(serial::PortProblem::BeyondTheList);
    ASSERT_NE(text.find(remedyText), std::string::npos) << text;
    EXPECT_EQ(text.find(remedyText), text.rfind(remedyText));
}

// A port held by another program is named with its own remedy, once for all such names.
TEST_F(MainFormTest, AHeldPortsRemedyIsShownOnce) {
    scripted.refusePort("COM3");
    scripted.refusePort("COM5");
    form.StartUp();
    form.StartUpShown();
    ASSERT_EQ(view.boxes.size(), 1u);
    const std::string& text = view.boxes[0].text;
    EXPECT_NE(text.find("COM5: A porta está em uso por outro programa."), std::string::npos);
    const std::string remedy = "Porta em uso: feche o programa que a está usando.";
    EXPECT_NE(text.find(remedy), std::string::npos) << text;
    EXPECT_EQ(text.find(remedy), text.rfind(remedy)) << text;
}

// A start with a port that opens shows no box.
TEST_F(MainFormTest, AStartWithAPortShowsNoBox) {
    form.StartUp();
    form.StartUpShown();
    EXPECT_TRUE(view.boxes.empty());
}

// An outgoing Bluetooth port's open waits 20 s and more for its device: start-up gives up on it
// well within the second in which the window must show, and the record says why it is missing.
TEST_F(MainFormTest, StartUpLeavesOutAPortWhoseProbeDoesNotComeBackInTime) {
    scripted.openTakes["COM5"] = Millis{20000};
    scripted.openTakes["COM3"] = Millis{30};
    form.StartUp();
    EXPECT_EQ(view[cbPorta].items, (std::vector<std::string>{"COM3"}));
    EXPECT_EQ(scripted.portName(), "COM3");
    EXPECT_LT(clock.elapsed(), Millis{1000});
    std::ifstream file(logPath);
    std::stringstream record;
    record << file.rdbuf();
    EXPECT_NE(record.str().find(") the device does not answer"), std::string::npos) << record.str();
}

TEST_F(MainFormTest, APickStopsForgetsReopensAndStartsAgain) {
    startUp();
    view.Select(cbPorta, 1);  // the operator's picks
    view.Select(cbSpeedPC, 4);
    events.clear();
    form.cbPortaChange();
    EXPECT_EQ(events, (Events{"stop", "forget", "close", "open COM5 19200", "start"}));
    EXPECT_TRUE(view.boxes.empty());

    // The port is held elsewhere by now: its box says why, and no monitor starts.
    scripted.refusePort("COM5");
    events.clear();
    form.cbPortaChange();
    EXPECT_EQ(events, (Events{"stop", "forget", "close", "open COM5 19200", "box"}));
    EXPECT_EQ(view.boxes.back().text,
              "Erro ao abrir porta COM5.\r\nA porta está em uso por outro programa.");
}

TEST_F(MainFormTest, DestructionStopsTheMonitorThenClosesThePortOnce) {
    startUp();
    form.FormDestroy();
    form.FormDestroy();
    EXPECT_EQ(events, (Events{"stop", "close"}));
    EXPECT_FALSE(scripted.isOpen());
}

TEST_F(MainFormTest, AFailedStartUpStopsTheMonitorAndClosesThePort) {
    link.throwOnOpen = true;
    EXPECT_THROW(form.StartUp(), std::runtime_error);
    EXPECT_EQ(events.back(), "close");
    EXPECT_TRUE(happened("stop"));
}

// From the press the window is painted and answers the desktop through every wait, a slow reply
// included; a second press meanwhile starts nothing, and the window cannot be closed.
TEST_F(MainFormTest, FromThePressEveryWaitServesTheWindow) {
    startUp();
    identified();
    versionDelay = Millis{5000};
    int presses = 0;
    bool closable = true;
    view.onServe = [&] {
        if (presses++ == 0) form.btEnviarClick();
        closable = closable && form.CloseAllowed();
    };
    const Millis before = clock.now();
    const int servedBefore = view.served;
    form.btEnviarClick();
    // The 5 s reply wait alone, served every 20 ms.
    EXPECT_GE(view.served - servedBefore, 5000 / 20);
    EXPECT_EQ(std::count(events.begin(), events.end(), "hold"), 1);
    EXPECT_FALSE(closable);
    EXPECT_GT(clock.now() - before, Millis{5000});
}

TEST_F(MainFormTest, TheTransferLocksTheListsAndArmsTheGuardUntilTheEnd) {
    startUp();
    identified();
    form.btEnviarClick();
    // Input is dropped from the press, except while a box waits for its answer.
    EXPECT_EQ(events.front(), "discard");
    EXPECT_LT(at("discard"), at("hold"));
    EXPECT_EQ(events[at("box") - 1], "accept");
    for (const std::string list : {"cbPorta", "cbSpeedPC"}) {
        EXPECT_LT(at("stop"), at(list + " off"));
        EXPECT_LT(at(list + " off"), at("guard on"));
        EXPECT_FALSE(happened(list + " on")) << "the program ends with the lists locked";
    }
    EXPECT_LT(at("guard on"), at("no close box"));
    EXPECT_LT(at("no close box"), at("btEnviar off"));
    EXPECT_LT(at("btEnviar off"), at("lbAguarde shown"));
    EXPECT_LT(at("lbAguarde shown"), at("ProgressBar shown"));
    EXPECT_EQ(events.back(), "end 0");
    EXPECT_FALSE(happened("guard off"));
    EXPECT_TRUE(view.inputDiscarded);
    EXPECT_FALSE(form.CloseAllowed()) << "the program ends; its window is never idle again";
}

// A script that runs the updater reads how an update ended from the exit status.
TEST_F(MainFormTest, ATransferErrorEndsTheProgramWithItsNumberInTheExitStatus) {
    startUp();
    identified();
    blockReply = {0x15, 0x04};
    form.btEnviarClick();
    EXPECT_EQ(view.boxes.back().text, "Erro ao transferir arquivo [3].");
    EXPECT_EQ(events.back(), "end 13");
}

// The record of an update tells a technician what happened without the window: the program, the
// port, the printer, the questions, the loader's replies that mattered, the outcome, the time.
TEST_F(MainFormTest, EveryUpdateIsRecordedInTheLog) {
    startUp();
    identified();
    form.btEnviarClick();
    form.FormDestroy();
    // A second program, whose printer refuses a block.
    MainForm second{view, FormParts{link, monitor, state, frames, clock, guard, log,
                                    update::FirmwareImages, false, false, clock}};
    second.StartUp();
    identified();
    blockReply = {0x15, 0x04};
    second.btEnviarClick();

    const std::string record = ReadFile(logPath);
    for (const char* fact :
         {"update: vk540-updater 1.0.0 (release images), port COM3 (", ") at 9600 bit/s",
          "printer: model 10078, version 01.20.00, device data A0 A0 A0", "image 0",
          "box \"Confirma atualização?\": Sim", "the loader runs at 57600 bit/s",
          "the printer accepted the command that enters its loader",
          "port COM3 reopened at 57600 bit/s", "success", "transfer error 3",
          "the program ends after "}) {
        EXPECT_NE(record.find(fact), std::string::npos) << fact << "\n" << record;
    }
    // One line an event, each with its time.
    std::istringstream lines(record);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.substr(10, 1), "T") << line;
}

// A log that cannot be written changes nothing of the update: the same boxes, the same end.
TEST_F(MainFormTest, AnUnwritableLogChangesNothing) {
    const std::string notAFolder = ::testing::TempDir() + "vk540-not-a-folder";
    std::ofstream(notAFolder) << "a file where the log's folder would be";
    system::UpdateLog unwritable(notAFolder + "/updates.log");
    MainForm unlogged{view, FormParts{link, monitor, state, frames, clock, guard, unwritable,
                                      update::FirmwareImages, false, false, clock}};
    const auto runOnce = [&](MainForm& which) {
        view.boxes.clear();
        which.StartUp();
        identified();
        which.btEnviarClick();
        const std::string end = events.back();
        which.FormDestroy();
        std::vector<std::string> seen;
        for (const auto& box : view.boxes) seen.push_back(box.text);
        return std::pair{seen, end};
    };
    const auto withoutLog = runOnce(unlogged);
    const auto withLog = runOnce(form);
    EXPECT_EQ(withoutLog, withLog);
    EXPECT_EQ(withoutLog.second, "end 0");
    EXPECT_FALSE(ReadFile(logPath).empty());
}

TEST_F(MainFormTest, AnExitRequestEndsTheIdleProgramAtOnce) {
    startUp();
    form.RequestExit();
    EXPECT_EQ(events, (Events{"end 0"}));
}

// During an update the request is kept until the procedure returns; it must not reach the loader.
TEST_F(MainFormTest, AnExitRequestDuringTheQuestionsEndsBeforeTheLoader) {
    startUp();
    identified();
    view.onBox = [&](const MessageBoxRequest&) { form.RequestExit(); };
    form.btEnviarClick();
    EXPECT_FALSE(happened("end 0") && at("end 0") < at("box")) << "not while a box is open";
    EXPECT_FALSE(happened("stop"));
    EXPECT_FALSE(happened("no close box"));
    EXPECT_EQ(events.back(), "end 0");
}

// An error before the loader command leaves the procedure: the window must take the operator's
// answer to the box that shows it, and be closable again.
TEST_F(MainFormTest, AnExceptionBeforeTheLoaderGivesTheWindowBack) {
    startUp();
    identified();
    link.throwOnSend = true;
    EXPECT_THROW(form.btEnviarClick(), std::runtime_error);
    EXPECT_FALSE(view.inputDiscarded);
    EXPECT_TRUE(form.CloseAllowed());
    EXPECT_EQ(std::count(events.begin(), events.end(), "release"), 1) << "the hold is lifted";
}

// An unexpected error once the printer is in its loader ends the program with its own status, as
// a transfer error does, so a script tells it from a success.
TEST_F(MainFormTest, AnExceptionAfterTheLoaderCommandEndsWithStatus4) {
    startUp();
    identified();
    link.throwOnOpen = true;  // the reopen at the loader's speed
    form.btEnviarClick();
    EXPECT_EQ(view.boxes.back().caption, "Erro");
    EXPECT_EQ(events.back(), "end 4");
    EXPECT_FALSE(happened("cbPorta on"));
    EXPECT_FALSE(happened("cbSpeedPC on"));
    EXPECT_FALSE(form.CloseAllowed());
}

// A stop asked while the printer was being handed to its loader was held back by the guard; the
// printer did not take the command, so the program ends once the operator has read the box.
TEST_F(MainFormTest, AStopHeldBackAtTheLoaderCommandEndsTheProgramAfterItsBox) {
    startUp();
    identified();
    loaderAnswers = false;
    guard.stopRequested = true;
    form.btEnviarClick();
    EXPECT_EQ(view.boxes.back().text, RefusalBox(update::Refusal::LoaderUnanswered).text);
    EXPECT_EQ(events.back(), "end 0") << "the end comes after the box";
    EXPECT_FALSE(happened("no close box")) << "nothing was sent to a loader";
    EXPECT_NE(ReadFile(logPath).find(
                  "asked to end while the printer was handed to its loader: the program ends"),
              std::string::npos);
}

// A guard that could not hold everything off says what, and the record keeps it.
TEST_F(MainFormTest, WhatTheGuardCouldNotHoldIsRecorded) {
    guard.shortfall = "no hold against sleep: no system bus";
    startUp();
    identified();
    form.btEnviarClick();
    EXPECT_EQ(events.back(), "end 0") << "the flash goes on without the hold";
    EXPECT_NE(ReadFile(logPath).find("flash guard: no hold against sleep: no system bus"),
              std::string::npos)
        << ReadFile(logPath);
}

TEST_F(MainFormTest, APrinterSilentAtTheLoaderCommandGivesTheWindowBack) {
    startUp();
    identified();
    loaderAnswers = false;
    form.btEnviarClick();
    EXPECT_EQ(view.boxes.back().text, RefusalBox(update::Refusal::LoaderUnanswered).text);
    for (const std::string list : {"cbPorta", "cbSpeedPC"}) {
        EXPECT_TRUE(happened(list + " off"));
        EXPECT_TRUE(happened(list + " on"));
    }
    EXPECT_TRUE(happened("guard off"));
    EXPECT_FALSE(happened("no close box"));
    EXPECT_FALSE(happened("end 0"));
    EXPECT_TRUE(view[cbPorta].enabled && view[cbSpeedPC].enabled);
    EXPECT_FALSE(view.inputDiscarded);
    EXPECT_TRUE(form.CloseAllowed());
}

}  // namespace
}  // namespace vk::app
