#include "qvtool/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace qvtool {

namespace {

// ---- Names to remove when the program is stopped ------------------------------------

// The names of files not yet complete, read by the signal handler: each slot holds a
// pointer into a TargetFile's own name, set and cleared with the signals blocked.
std::array<std::atomic<const char*>, 256> g_named{};

constexpr std::array StopSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_named_and_stop(int signal) {
    for (auto& slot : g_named)
        if (const char* name = slot.load()) ::unlink(name);
    // The handler was reset on entry: raised again, the signal ends the program as it
    // would have, once this handler returns.
    ::raise(signal);
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int s : StopSignals) {
            struct sigaction action {};
            action.sa_handler = remove_named_and_stop;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            struct sigaction old {};
            sigaction(s, &action, &old);
            // A signal the caller ignores stays ignored.
            if (old.sa_handler == SIG_IGN) sigaction(s, &old, nullptr);
        }
    });
}

// Keeps the stop signals waiting while a name is made and registered, so that none is
// made without being registered.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int s : StopSignals) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

int register_name(const char* name) {
    for (size_t i = 0; i < g_named.size(); ++i) {
        const char* empty = nullptr;
        if (g_named[i].compare_exchange_strong(empty, name)) return static_cast<int>(i);
    }
    return -1;  // too many at once to clean up after; the file is still made
}

void unregister_name(int& slot) {
    if (slot >= 0) g_named[static_cast<size_t>(slot)].store(nullptr);
    slot = -1;
}

// ---- Names --------------------------------------------------------------------------

std::filesystem::path folder_of(const std::string& target) {
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A hidden name beside the target that no one else is likely to use.
std::string unique_name_beside(const std::string& target) {
    static constexpr char Letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<unsigned char, 12> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        // No entropy to be had: the time and a count are unlikely enough to repeat, and a
        // name in use is never taken.
        static std::atomic<uint64_t> count{0};
        uint64_t n =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
            count++ * 0x9E3779B97F4A7C15ull;
        for (unsigned char& r : random) {
            r = static_cast<unsigned char>(n);
            n = n * 6364136223846793005ull + 1442695040888963407ull;
        }
    }
    std::string suffix;
    for (const unsigned char r : random) suffix += Letters[r % (sizeof Letters - 1)];
    const std::filesystem::path t(target);
    return (folder_of(target) / ("." + t.filename().string() + "." + suffix)).string();
}

std::string reason(const std::string& what, const std::string& target, int error) {
    return what + " " + shown_name(target) + ": " + std::strerror(error);
}

// A target that exists must be a regular file its owner may write, as the DOS programs
// hold it: a read-only file is kept whoever runs the program. False with the reason;
// `exists` and `st` say what is there.
bool may_replace(const std::string& target, bool& exists, struct stat& st, std::string& err) {
    exists = ::stat(target.c_str(), &st) == 0;
    if (!exists) {
        if (errno == ENOENT) return true;
        err = reason("cannot write", target, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        err = "cannot write " + target + ": it is not a regular file";
        return false;
    }
    if ((st.st_mode & S_IWUSR) == 0) {
        err = "cannot write " + target + ": it is read-only; left as it is";
        return false;
    }
    return true;
}

std::function<bool(std::string&)>& place_guard() {
    static std::function<bool(std::string&)> guard;
    return guard;
}

}  // namespace

std::string shown_name(const std::string& target) {
    return target == StandardOutput ? std::string("standard output") : target;
}

ScratchFile::ScratchFile(const std::string& suffix, std::string& err) {
    install_handlers();
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) {
        err = "no temporary folder: " + ec.message();
        return;
    }
    std::string name = (folder / ("qvtool-XXXXXX" + suffix)).string();
    const SignalsHeld held;
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) {
        err = "cannot make a file in " + folder.string() + ": " + std::strerror(errno);
        return;
    }
    ::close(fd);
    name_ = std::move(name);
    slot_ = register_name(name_.c_str());
}

ScratchFile::~ScratchFile() {
    if (name_.empty()) return;
    const SignalsHeld held;
    unregister_name(slot_);
    ::unlink(name_.c_str());
}

void set_place_guard(std::function<bool(std::string& err)> guard) {
    place_guard() = std::move(guard);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool TargetFile::create(const std::string& target, std::string& err) {
    abandon();
    install_handlers();
    target_ = target;
    std::filesystem::path folder;
    if (target == StandardOutput) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    } else {
        bool exists = false;
        struct stat st {};
        if (!may_replace(target, exists, st, err)) return false;
        folder = folder_of(target);
    }
    // Without a name until it is complete, where the file system allows it (and the link
    // that names it at the end can be made through /proc).
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0 && (target == StandardOutput || ::access("/proc/self/fd", X_OK) == 0)) {
        anonymous_ = true;
        return true;
    }
    const int error = errno;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    } else if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
        err = reason("cannot create", target, error);
        return false;
    }
    // Else under a hidden name of its own, created exclusively.
    {
        SignalsHeld held;
        named_ =
            (folder / (target == StandardOutput
                           ? std::string("qvtool-XXXXXX")
                           : "." + std::filesystem::path(target).filename().string() + ".XXXXXX"))
                .string();
        fd_ = ::mkostemp(named_.data(), O_CLOEXEC);
        if (fd_ >= 0) slot_ = register_name(named_.c_str());
    }
    if (fd_ < 0) {
        named_.clear();
        err = reason("cannot create", target, errno);
        return false;
    }
    if (target == StandardOutput) {
        ::unlink(named_.c_str());  // read back through the descriptor only
        unregister_name(slot_);
        named_.clear();
        anonymous_ = true;
        return true;
    }
    // mkostemp makes the file private; a new output gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
    return true;
}

void TargetFile::abandon() {
    unstage();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    anonymous_ = false;
}

void TargetFile::unstage() {
    if (!named_.empty()) {
        SignalsHeld held;
        ::unlink(named_.c_str());
        unregister_name(slot_);
        named_.clear();
    }
}

// Gives the file the target's permissions and owner and, made without a name, a hidden
// name beside the target.
bool TargetFile::stage(std::string& err) {
    bool exists = false;
    struct stat st {};
    if (!may_replace(target_, exists, st, err)) return false;
    if (exists) {
        // The owner first: a change of owner clears the set-id bits.
        [[maybe_unused]] const int owned = ::fchown(fd_, st.st_uid, st.st_gid);
        ::fchmod(fd_, st.st_mode & 0777);
    }
    if (!named_.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = unique_name_beside(target_);
        SignalsHeld held;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            named_ = std::move(name);
            slot_ = register_name(named_.c_str());
            return true;
        }
        if (errno != EEXIST) break;
    }
    err = reason("cannot write", target_, errno);
    return false;
}

bool TargetFile::to_stdout(std::string& err) {
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer.get(), 1 << 20, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = reason("cannot read back the output for", target_, errno);
            return false;
        }
        if (n == 0) break;
        at += n;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(STDOUT_FILENO, buffer.get() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                err = reason("cannot write", target_, errno);
                return false;
            }
            done += w;
        }
    }
    abandon();
    return true;
}

bool TargetFile::commit(std::string& err) {
    return place_all({this}, err);
}

bool place_all(const std::vector<TargetFile*>& files, std::string& err) {
    if (place_guard() && !place_guard()(err)) return false;
    if (files.size() == 1 && files[0]->target_ == StandardOutput) return files[0]->to_stdout(err);
    for (TargetFile* f : files) {
        if (f->target_ == StandardOutput) {
            err = "standard output takes one file only";
            return false;
        }
        if (!f->stage(err)) {
            for (TargetFile* g : files) g->unstage();
            return false;
        }
    }
    // Each file takes its target's place; an old file swaps into the hidden name, so that
    // when a later one fails every target can get its old file back.
    enum class Done { Nothing, Exchanged, Added, Replaced };
    std::vector<Done> done(files.size(), Done::Nothing);
    for (size_t i = 0; i < files.size(); ++i) {
        TargetFile& f = *files[i];
        struct stat st {};
        const bool exists = ::lstat(f.target_.c_str(), &st) == 0;
        const unsigned how = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
        int result = ::renameat2(AT_FDCWD, f.named_.c_str(), AT_FDCWD, f.target_.c_str(), how);
        done[i] = exists ? Done::Exchanged : Done::Added;
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that swaps no names: replaced outright, beyond taking back.
            result = ::rename(f.named_.c_str(), f.target_.c_str());
            done[i] = Done::Replaced;
        }
        if (result != 0) {
            err = reason("cannot write", f.target_, errno);
            for (size_t k = 0; k < i; ++k) {
                TargetFile& g = *files[k];
                if (done[k] == Done::Exchanged)
                    ::renameat2(AT_FDCWD, g.named_.c_str(), AT_FDCWD, g.target_.c_str(),
                                RENAME_EXCHANGE);
                else if (done[k] == Done::Added)
                    ::rename(g.target_.c_str(), g.named_.c_str());
            }
            for (TargetFile* g : files) g->unstage();
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        TargetFile& f = *files[i];
        SignalsHeld held;
        // The hidden name now holds the old file, or nothing.
        if (done[i] == Done::Exchanged) ::unlink(f.named_.c_str());
        unregister_name(f.slot_);
        f.named_.clear();
        f.abandon();
    }
    return true;
}

}  // namespace qvtool
