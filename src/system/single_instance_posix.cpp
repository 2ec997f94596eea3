// The lock on POSIX: flock on a regular file in a folder only its user may enter: the runtime
// folder, or without one the program's state folder.
// Whatever else is at the lock's name (a link, a FIFO) is left alone and the start goes on
// unguarded, as it would without the lock. The socket beside the lock takes the knocks.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "system/own_folder_posix.h"
#include "system/single_instance.h"
#include "system/update_log.h"

namespace vk::system {
namespace {

constexpr char kLockName[] = "/vk540-updater.lock";
constexpr char kSocketName[] = "/vk540-updater.socket";
constexpr int kKnockBacklog = 4;
constexpr mode_t kOthersMayNotUseTheRuntimeFolder = 077;
constexpr mode_t kOthersMayNotWriteTheStateFolder = 022;

// A socket address for `path`; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The folder of the lock when the caller names none: the runtime folder when it is the user's
// alone (owned, 0700, as the XDG rules promise), else the program's own state folder (beside the
// record of updates, made 0700). A runtime folder that is not the user's alone (a shared /tmp, a
// folder of another user after su) would let someone else hold a lock there and keep the window
// from ever opening; `note` then says why it is not used. Empty with `why` when neither will do.
std::string LockFolder(std::string& note, std::string& why) {
    // A relative runtime folder is to be ignored, as the XDG rules say.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const std::string problem = OwnFolderProblem(runtime, kOthersMayNotUseTheRuntimeFolder);
        if (problem.empty()) return runtime;
        note = "XDG_RUNTIME_DIR is not used for the lock: " + problem;
    }
    const std::string log = DefaultUpdateLogPath();
    const std::size_t slash = log.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        why = "XDG_RUNTIME_DIR names no folder of this user's alone, and there is no state folder";
        return {};
    }
    std::string state = log.substr(0, slash);
    if (!MakeOwnFolders(state, why)) return {};
    // Older versions made it 0755: others may read it, never write it.
    if (why = OwnFolderProblem(state, kOthersMayNotWriteTheStateFolder); !why.empty()) return {};
    return state;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& folder) {
    std::string place = folder.empty() ? LockFolder(m_note, m_why) : folder;
    if (place.empty()) return;
    m_place = place;
    const std::string lockPath = place + kLockName;
    m_lock = ::open(lockPath.c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (m_lock < 0) {
        m_why = lockPath +
                (errno == ELOOP ? ": it is a link" : ": " + std::generic_category().message(errno));
        return;
    }
    struct stat found {};
    if (::fstat(m_lock, &found) != 0 || !S_ISREG(found.st_mode)) {
        m_why = lockPath + ": it is not a regular file";
        ::close(m_lock);
        m_lock = -1;
        return;
    }
    if (::flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(m_lock);
        m_lock = -1;
        if (error == EWOULDBLOCK) {
            m_claim = Claim::Second;
        } else {
            m_why = lockPath + ": " + std::generic_category().message(error);
        }
        return;
    }
    m_claim = Claim::First;
    m_socketPath = place + kSocketName;
    // Under the lock: a socket left by an updater that was killed is stale and goes. Anything
    // else at that name stays, and the window is then not raised by a knock.
    struct stat stale {};
    if (::lstat(m_socketPath.c_str(), &stale) == 0 && S_ISSOCK(stale.st_mode)) {
        ::unlink(m_socketPath.c_str());
    }
    sockaddr_un address{};
    if (!SocketAddress(m_socketPath, address)) return;
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return;
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, kKnockBacklog) != 0) {
        ::close(m_listener);
        m_listener = -1;
        m_socketPath.clear();
    }
}

SingleInstance::~SingleInstance() {
    if (m_listener >= 0) {
        ::close(m_listener);
        ::unlink(m_socketPath.c_str());
    }
    if (m_lock >= 0) ::close(m_lock);  // gives the lock back
}

bool SingleInstance::AskFirstToShow(const std::string& /*windowClass*/) {
    sockaddr_un address{};
    if (m_claim != Claim::Second || !SocketAddress(m_place + kSocketName, address)) return false;
    // The knock is the connection itself; it never waits for the first to take it.
    const int knock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (knock < 0) return false;
    const bool knocked =
        ::connect(knock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(knock);
    return knocked;
}

bool SingleInstance::TakeKnock() {
    if (m_listener < 0) return false;
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    const int knock =
        ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (knock < 0) return false;
    ::close(knock);
    return true;
}

}  // namespace vk::system
