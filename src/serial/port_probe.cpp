#include "serial/port_probe.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vk::serial {
namespace {

// What the probing threads and the caller share. It lives until the last of them lets it go, so
// a thread that outlasts the caller's wait still has its opener and somewhere to put its answer.
struct ProbeBoard {
    ProbeBoard(PortOpener open, std::size_t count)
        : opener(std::move(open)), answers(count), failures(count), unanswered(count) {}

    const PortOpener opener;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::optional<PortProblem>> answers;
    std::vector<std::exception_ptr> failures;
    std::size_t unanswered;
};

void ProbeOne(const std::shared_ptr<ProbeBoard>& board, std::size_t index,
              const std::string& name) {
    PortProblem why = PortProblem::None;
    std::exception_ptr failure;
    try {
        // Closed again at once, also when the answer comes too late to be heard.
        const bool opened = board->opener(name, &why) != nullptr;
        if (opened) {
            why = PortProblem::None;
        } else if (why == PortProblem::None) {
            why = PortProblem::Absent;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(board->mutex);
        board->answers[index] = why;
        board->failures[index] = failure;
        --board->unanswered;
    }
    board->answered.notify_all();
}

}  // namespace

std::vector<PortProblem> ProbePortsWithin(const PortOpener& opener,
                                          const std::vector<std::string>& names, Millis bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto board = std::make_shared<ProbeBoard>(opener, names.size());
    std::vector<std::thread> threads(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        try {
            threads[i] = std::thread(ProbeOne, board, i, names[i]);
        } catch (const std::system_error&) {
            // No thread to spare: this name is tried here, without the bound, rather than
            // reported as silent when nobody asked it.
            ProbeOne(board, i, names[i]);
        }
    }

    std::vector<PortProblem> problems(names.size(), PortProblem::NoAnswer);
    std::vector<bool> heard(names.size(), false);
    std::exception_ptr failure;
    {
        std::unique_lock lock(board->mutex);
        board->answered.wait_until(lock, deadline, [&] { return board->unanswered == 0; });
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (!board->answers[i]) continue;
            heard[i] = true;
            problems[i] = *board->answers[i];
            if (!failure) failure = board->failures[i];
        }
    }
    // A thread that answered has only its return left; one still inside its open is left to it.
    for (std::size_t i = 0; i < threads.size(); ++i) {
        if (!threads[i].joinable()) continue;
        if (heard[i]) {
            threads[i].join();
        } else {
            threads[i].detach();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return problems;
}

}  // namespace vk::serial
