// A file qvtool writes: built where no other name can reach it and put in place only when
// it is complete, so that a failed or interrupted run leaves every file as it was.
//
// The file is made without a name in the target's folder (where the file system allows,
// else under a unique hidden name created exclusively, which SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove). When it is done it is linked in under a unique hidden name and renamed
// over the target. A target that exists must be a regular file its owner may write; the
// new file takes its permissions and, where that may be given, its owner.
//
// "-" is standard output: the file is built in the temporary folder and copied out whole.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qvtool {

// The output name that stands for standard output.
inline constexpr const char* StandardOutput = "-";

// An output's name as messages say it.
std::string shown_name(const std::string& target);

// Why nothing is put in place when an input became shorter while it was read (one line,
// naming no file).
inline constexpr const char* InputShrankReason =
    "the file became shorter while it was read; nothing written";

class TargetFile {
public:
    TargetFile() = default;
    ~TargetFile() { abandon(); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Starts the file that is to become `target`; false with a one-line reason when the
    // target may not be replaced or the file cannot be created.
    bool create(const std::string& target, std::string& err);
    // Readable, writable and seekable until the file is put in place or abandoned.
    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Puts this one file in place (see place_all).
    bool commit(std::string& err);
    // Forgets the file: nothing of it is left.
    void abandon();

private:
    friend bool place_all(const std::vector<TargetFile*>& files, std::string& err);
    bool stage(std::string& err);
    void unstage();
    bool to_stdout(std::string& err);

    std::string target_;
    std::string named_;  // its name while it has one beside the target, else empty
    bool anonymous_ = false;
    int fd_ = -1;
    int slot_ = -1;  // where `named_` is registered for the signal handler
};

// A file of the program's own work under a unique name in the temporary folder, which no
// run leaves behind: removed when it goes out of scope, and by the stop signals as the
// names of unfinished outputs are.
class ScratchFile {
public:
    // `suffix` ends the name (".wav"); on failure name() is empty and `err` says why.
    ScratchFile(const std::string& suffix, std::string& err);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& name() const { return name_; }

private:
    std::string name_;
    int slot_ = -1;
};

// Puts every file in place, or, when one cannot be, none: a target already replaced gets
// its old file back. False with the reason.
bool place_all(const std::vector<TargetFile*>& files, std::string& err);

// Asked before any file is put in place: false with a reason stops the run from replacing
// anything (an input that changed while it was read). One for the whole program.
void set_place_guard(std::function<bool(std::string& err)> guard);

// Whether two names are one file (the same device and inode); false when either does not
// exist.
bool same_file(const std::string& a, const std::string& b);

}  // namespace qvtool
