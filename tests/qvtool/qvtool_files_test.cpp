// qvtool and the files around its work: it writes its target and nothing else, puts it in
// place only when it is complete (however the run ends), keeps what it replaces as the
// user had it, never writes over its own input, survives an input that shrinks, writes to
// standard output, and says what went wrong in words of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "format/voice_format.h"
#include "qvtool/export.h"
#include "qvtool/import/import.h"
#include "qvtool/output_file.h"
#include "qvtool/progress.h"
#include "qvtool/survey.h"
#include "qvtool/voice_file.h"
#include "tests/drivers/voice_blocks.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test::put_block;
using test::ramp;
using test::with;
using voc::BlockType;

// A voice file of one or more Voice blocks of `bytes` samples each, at the given time
// constants.
std::vector<uint8_t> voice_file(size_t bytes, std::vector<uint8_t> time_constants = {156}) {
    std::vector<uint8_t> file(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
    for (const uint8_t tc : time_constants)
        put_block(file, BlockType::Voice, with({tc, 0}, ramp(bytes, 0, 1)));
    file.push_back(0);
    return file;
}

// An 8-bit mono WAV file at the card's rate of time constant 156 (10000 Hz).
void write_wav(const fs::path& path, size_t frames) {
    SF_INFO info{};
    info.samplerate = 10000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const std::vector<uint8_t> bytes = ramp(frames, 0, 3);
    sf_write_raw(f, bytes.data(), static_cast<sf_count_t>(bytes.size()));
    sf_close(f);
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

class Files : public ::testing::Test {
protected:
    test::ProgramRun run(const std::vector<std::string>& args) {
        test::ProgramOptions options;
        options.working_directory = dir.path();
        return test::run_program(test::built_program("qvtool"), args, options);
    }
    // A shell line in the test's folder, with $Q the program.
    test::ProgramRun shell(const std::string& line) {
        test::ProgramOptions options;
        options.working_directory = dir.path();
        options.environment = {{"Q", test::built_program("qvtool").string()}};
        return test::run_program("/bin/sh", {"-c", line}, options);
    }
    test::TempDir dir;
};

TEST_F(Files, TemporaryNamesReachNoOtherFile) {
    dir.write("A.VOC", voice_file(5000));
    dir.write("victim", {'v'});
    fs::create_symlink("victim", dir / "out.wav.part");
    dir.write("keep.wav.part", {'k'});
    dir.write("keep.voc.part", {'k'});
    write_wav(dir / "in.wav", 3000);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "A.VOC", "out.wav"},
          {"export", "A.VOC", "keep.wav"},
          {"export", "--split", "A.VOC", "out.wav"},
          {"import", "in.wav", "keep.voc"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exit_status, 0) << testing::PrintToString(args) << "\n" << r.output;
    }
    EXPECT_EQ(dir.read("victim"), std::vector<uint8_t>{'v'});
    EXPECT_TRUE(fs::is_symlink(dir / "out.wav.part"));
    EXPECT_TRUE(S_ISREG(mode_of(dir / "out.wav")));
    EXPECT_EQ(dir.read("keep.wav.part"), std::vector<uint8_t>{'k'});
    EXPECT_EQ(dir.read("keep.voc.part"), std::vector<uint8_t>{'k'});
    const std::set<std::string> expected = {
        "A.VOC",    "victim",   "out.wav.part",  "out.wav",       "out-1.wav",
        "keep.wav", "keep.voc", "keep.wav.part", "keep.voc.part", "in.wav"};
    EXPECT_EQ(names_in(dir.path()), expected);
}

// Starts qvtool in `folder` with standard output to `out`; its process id.
pid_t start(const fs::path& folder, const std::vector<std::string>& args, int out,
            const std::string& tmpdir) {
    const std::string program = test::built_program("qvtool").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        ::dup2(out, 1);
        // Signals the test runner blocks or ignores are the program's own again.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until `pid` holds a file of `folder` open other than `except`: its output, with
// or without a name. False if it ends first or the limit passes.
bool wait_for_output_open(pid_t pid, const fs::path& folder, const std::set<fs::path>& except) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(fds, ec)) {
            const fs::path to = fs::read_symlink(fd.path(), ec);
            if (!ec && to.parent_path() == folder && !except.count(to)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(Files, StopSignalsLeaveNothingBehind) {
    // An import waits for more audio from a pipe with its output started; an export to a
    // pipe no one reads waits with its output complete in the temporary folder.
    const fs::path folder = fs::canonical(dir.path());
    std::vector<uint8_t> wav_start;
    write_wav(folder / "whole.wav", 50000);
    wav_start = dir.read("whole.wav");
    wav_start.resize(20000);
    dir.write("A.VOC", voice_file(300000));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        for (const bool importing : {true, false}) {
            SCOPED_TRACE(std::string(importing ? "import, " : "export, ") + strsignal(signal));
            const fs::path fifo = folder / "in.wav";
            fs::remove(fifo);
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            // Read and write ends both: the program never sees the pipe end, nor this
            // process a reader go.
            const int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(feed, 0);
            ASSERT_EQ(::write(feed, wav_start.data(), wav_start.size()),
                      static_cast<ssize_t>(wav_start.size()));
            int out[2];
            ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
            const pid_t pid = importing
                                  ? start(folder, {"import", "in.wav", "out.voc"}, out[1], folder)
                                  : start(folder, {"export", "A.VOC", "-"}, out[1], folder);
            ::close(out[1]);
            EXPECT_TRUE(wait_for_output_open(pid, folder, {fifo, folder / "A.VOC"}));
            ::kill(pid, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            ::close(out[0]);
            ::close(feed);
            fs::remove(fifo);
            EXPECT_EQ(names_in(folder), (std::set<std::string>{"A.VOC", "whole.wav"}));
        }
    }
}

// A split export whose second part cannot be written leaves the first part's old file.
TEST_F(Files, AFailedSplitExportLeavesEveryFileAsItWas) {
    // 8000 Hz, then 10000 Hz for ten times as long: the second part is too long for the
    // size limit.
    auto file = voice_file(2000, {131});
    file.pop_back();
    put_block(file, BlockType::Voice, with({156, 0}, ramp(20000, 0, 1)));
    file.push_back(0);
    dir.write("A.VOC", file);
    dir.write("out-1.wav", {'o', 'l', 'd'});
    test::ProgramOptions options;
    options.working_directory = dir.path();
    options.file_size_limit = 10000;
    const auto r = test::run_program(test::built_program("qvtool"),
                                     {"export", "--split", "A.VOC", "out.wav"}, options);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write out-2.wav"), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("out-1.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"A.VOC", "out-1.wav"}));

    // Without the limit both parts go in place.
    const auto ok = run({"export", "--split", "A.VOC", "out.wav"});
    EXPECT_EQ(ok.exit_status, 0) << ok.output;
    EXPECT_GT(dir.read("out-1.wav").size(), 2000u);
    EXPECT_TRUE(dir.exists("out-2.wav"));
}

// Several files go in place together or not at all, even when the last one's target
// turns into something that may not be replaced after it was started.
TEST_F(Files, PlacingSeveralFilesIsAllOrNothing) {
    dir.write("a.wav", {'a'});
    qvtool::TargetFile first, second;
    std::string err;
    ASSERT_TRUE(first.create((dir / "a.wav").string(), err)) << err;
    ASSERT_TRUE(second.create((dir / "b.wav").string(), err)) << err;
    ASSERT_EQ(::write(first.fd(), "new", 3), 3);
    ASSERT_EQ(::write(second.fd(), "new", 3), 3);
    fs::create_directory(dir / "b.wav");
    EXPECT_FALSE(qvtool::place_all({&first, &second}, err));
    EXPECT_NE(err.find("b.wav: it is not a regular file"), std::string::npos) << err;
    EXPECT_EQ(dir.read("a.wav"), std::vector<uint8_t>{'a'});
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"a.wav", "b.wav"}));
    EXPECT_TRUE(fs::is_empty(dir / "b.wav"));
}

TEST_F(Files, ReplacedTargetsKeepModeAndOwnerAndReadOnlyOnesAreKept) {
    dir.write("A.VOC", voice_file(3000));
    write_wav(dir / "in.wav", 3000);
    const bool root = ::geteuid() == 0;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct Case {
        std::vector<std::string> args;
        const char* target;
    };
    for (const Case& c : {Case{{"export", "A.VOC", "t.wav"}, "t.wav"},
                          Case{{"import", "in.wav", "t.voc"}, "t.voc"}}) {
        SCOPED_TRACE(c.target);
        const fs::path target = dir / c.target;
        // A new file: the usual permissions.
        auto r = run(c.args);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(mode_of(target) & 07777, 0666 & ~mask);
        // A private one stays private, and its owner's, where that may be given.
        dir.write(c.target, {'p'});
        ::chmod(target.c_str(), 0600);
        if (root) {
            ASSERT_EQ(::chown(target.c_str(), 1234, 5678), 0);
        }
        r = run(c.args);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_GT(dir.read(c.target).size(), 1u);
        EXPECT_EQ(mode_of(target) & 07777, 0600u);
        struct stat st {};
        ::stat(target.c_str(), &st);
        if (root) {
            EXPECT_TRUE(st.st_uid == 1234u && st.st_gid == 5678u);
        }
        // A read-only one is refused and kept, whoever runs the program.
        dir.write(c.target, {'r'});
        ::chmod(target.c_str(), 0444);
        r = run(c.args);
        EXPECT_EQ(r.exit_status, 1) << r.output;
        EXPECT_NE(r.output.find(std::string(c.target) + ": it is read-only"), std::string::npos)
            << r.output;
        EXPECT_EQ(dir.read(c.target), std::vector<uint8_t>{'r'});
        EXPECT_EQ(mode_of(target) & 07777, 0444u);
        fs::remove(target);
    }
}

TEST_F(Files, AnOutputThatIsAnInputIsRefused) {
    write_wav(dir / "same.wav", 3000);
    const std::vector<uint8_t> wav = dir.read("same.wav");
    fs::create_hard_link(dir / "same.wav", dir / "other.wav");
    const std::vector<uint8_t> voice = voice_file(3000);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    dir.write("a/x.voc", voice);
    dir.write("b/x.voc", voice);
    dir.write("V.VOC", voice);
    fs::create_symlink("V.VOC", dir / "v.wav");
    // A voice file by its header, whatever its name: the first part of a split export to
    // take.wav, by that name or another.
    const std::vector<uint8_t> two_rates = voice_file(3000, {156, 131});
    dir.write("take-1.wav", two_rates);
    fs::create_hard_link(dir / "take-1.wav", dir / "take.voc");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"import", "same.wav", "same.wav"}, "same.wav: the output is the input same.wav"},
        {{"import", "same.wav", "other.wav"}, "other.wav: the output is the input same.wav"},
        {{"import", "./same.wav", "../" + dir.path().filename().string() + "/same.wav"},
         "the output is the input ./same.wav"},
        {{"export", "V.VOC", "v.wav"}, "v.wav: the output is the input V.VOC"},
        {{"export", "a/x.voc", "b/x.voc", "out"},
         "a/x.voc and b/x.voc would both be written to out/x.wav"},
        {{"export", "--split", "take-1.wav", "take.wav"},
         "take-1.wav: the output is the input take-1.wav"},
        {{"export", "--split", "take.voc", "take.wav"},
         "take-1.wav: the output is the input take.voc"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exit_status, 2) << testing::PrintToString(c.args) << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos)
            << testing::PrintToString(c.args) << "\n"
            << r.output;
    }
    EXPECT_EQ(dir.read("same.wav"), wav);
    EXPECT_EQ(dir.read("V.VOC"), voice);
    EXPECT_EQ(dir.read("take-1.wav"), two_rates);
    EXPECT_FALSE(dir.exists("take-2.wav"));
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A mapped input cut short while it is read: the lost pages read as zeros instead of
// ending the program, the reader learns of it, and nothing is put in place.
TEST_F(Files, AnInputThatShrinksWhileItIsReadIsNamedAndNothingIsWritten) {
    const std::vector<uint8_t> voice = voice_file(1u << 20);
    for (const int bits : {0, 8, 16}) {  // 0: info and check's survey
        SCOPED_TRACE(bits);
        const fs::path in = dir / "in.voc";
        test::write_file(in, voice);
        qvtool::FileBytes file;
        std::string err;
        ASSERT_TRUE(qvtool::load_voice_file(in.string(), file, err, bits != 0)) << err;
        EXPECT_FALSE(file.shrank());
        fs::resize_file(in, 5000);
        ASSERT_TRUE(file.shrank());
        if (bits == 0) {
            const qvtool::Survey s = qvtool::survey(file.bytes());
            EXPECT_EQ(file.bytes().back(), 0);
            (void)s;
        } else {
            qvtool::ExportOptions options;
            options.bits = bits;
            qvtool::ExportResult result;
            EXPECT_FALSE(qvtool::export_voice(file.bytes(), (dir / "out.wav").string(), options,
                                              result, err));
            EXPECT_EQ(err, qvtool::FileBytes::ShrankReason);
        }
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.voc"});
    }
}

// The sound-file library takes an input cut short while it is read for one that ends
// there; the import says what happened instead and puts nothing in place. The import is
// held at its first progress line, on a terminal whose output is stopped, until the input
// has been cut.
TEST_F(Files, AnImportWhoseInputShrinksWhileItIsReadWritesNothing) {
    const fs::path folder = fs::canonical(dir.path());
    const fs::path in = folder / "in.wav";
    write_wav(in, 2000000);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // Output stopped, as by ^S: a write to the terminal waits until it is started again.
    const int control = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(control, 0);
    ASSERT_EQ(::tcflow(control, TCOOFF), 0);
    std::FILE* terminal = std::fopen(slave.c_str(), "w");
    ASSERT_NE(terminal, nullptr);

    std::atomic<bool> finished{false};
    bool ok = true;
    std::string err;
    std::thread importer([&] {
        {
            qvtool::Progress progress(terminal, "qvtool: in.wav", std::chrono::milliseconds(0));
            ok = qvtool::import_file(in.string(), (folder / "out.voc").string(), {}, err, nullptr,
                                     &progress);
        }
        finished = true;
    });
    EXPECT_TRUE(wait_for_output_open(::getpid(), folder, {in}));
    fs::resize_file(in, 100000);
    EXPECT_EQ(::tcflow(control, TCOON), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    while (!finished) {
        if (::read(master, buffer, sizeof buffer) <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    importer.join();
    std::fclose(terminal);
    ::close(control);
    ::close(master);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, qvtool::InputShrankReason);
    EXPECT_EQ(names_in(folder), std::set<std::string>{"in.wav"});
}

TEST_F(Files, WhatIsNoRegularFileIsReadOnlyAsFarAsItsHeaderDecides) {
    test::ProgramOptions options;
    options.working_directory = dir.path();
    options.timeout_seconds = 20;
    const auto zero =
        test::run_program(test::built_program("qvtool"), {"check", "/dev/zero"}, options);
    EXPECT_EQ(zero.exit_status, 1) << zero.output;
    EXPECT_NE(zero.output.find("/dev/zero: not a voice file"), std::string::npos) << zero.output;

    const std::vector<uint8_t> voice = voice_file(100000);
    options.input.assign(voice.begin(), voice.end());
    const auto piped =
        test::run_program(test::built_program("qvtool"), {"check", "/dev/stdin"}, options);
    EXPECT_EQ(piped.exit_status, 0) << piped.output;
    EXPECT_NE(piped.output.find("ok, 2 blocks, 100033 bytes"), std::string::npos) << piped.output;
}

TEST_F(Files, ImportShowsItsProgressOnATerminal) {
    write_wav(dir / "in.wav", 200000);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::FILE* terminal = std::fopen(::ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    std::string err;
    {
        qvtool::Progress progress(terminal, "qvtool: in.wav", std::chrono::milliseconds(0));
        ASSERT_TRUE(qvtool::import_file((dir / "in.wav").string(), (dir / "out.voc").string(), {},
                                        err, nullptr, &progress))
            << err;
    }
    std::fclose(terminal);
    std::string shown;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n));
    ::close(master);
    EXPECT_NE(shown.find("qvtool: in.wav "), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
}

TEST_F(Files, StandardOutputTakesTheOutput) {
    dir.write("A.VOC", voice_file(3000));
    auto bad = voice_file(3000);
    bad[voc::HeaderSize] = 9;  // a block type that stops playing
    dir.write("BAD.VOC", bad);
    write_wav(dir / "in.wav", 3000);
    struct Case {
        std::string line;
        int status;
    };
    for (const Case& c : {Case{"$Q import in.wav - > piped.voc && $Q import in.wav named.voc", 0},
                          Case{"$Q export A.VOC - > piped.wav && $Q export A.VOC named.wav", 0},
                          Case{"$Q export -t flac A.VOC - | cat > piped.flac && "
                               "$Q export A.VOC named.flac",
                               0},
                          Case{"$Q export BAD.VOC - > failed.wav", 1},
                          Case{"$Q export --split A.VOC - > failed.wav", 2}}) {
        const auto r = shell(c.line);
        EXPECT_EQ(r.exit_status, c.status) << c.line << "\n" << r.output;
    }
    for (const char* type : {"voc", "wav", "flac"}) {
        const auto piped = dir.read(std::string("piped.") + type);
        EXPECT_GT(piped.size(), 1000u) << type;
        EXPECT_EQ(piped, dir.read(std::string("named.") + type)) << type;
    }
    EXPECT_TRUE(dir.read("failed.wav").empty());
    EXPECT_FALSE(dir.exists("-"));

    // What it could not hold is said of standard output, not of "-".
    auto marked = voice_file(3000);
    const std::vector<uint8_t> marker = {4, 2, 0, 0, 7, 0};  // Marker 7
    marked.insert(marked.begin() + voc::HeaderSize, marker.begin(), marker.end());
    dir.write("M.VOC", marked);
    const auto noted = shell("$Q export -t flac M.VOC - > noted.flac");
    EXPECT_EQ(noted.exit_status, 0) << noted.output;
    EXPECT_NE(noted.output.find("M.VOC: standard output: this format keeps no cue points"),
              std::string::npos)
        << noted.output;
}

TEST_F(Files, MessagesSayWhatFailedInQvtoolsOwnWords) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<const char*> says;
    };
    const std::vector<Case> cases = {
        {{"inof", "X"},
         2,
         {"'inof' is not a command; did you mean 'info'?", "info, check, export or import"}},
        {{"exprot", "X"}, 2, {"did you mean 'export'?"}},
        {{"frobnicate"}, 2, {"'frobnicate' is not a command", "info, check, export or import"}},
        {{"import", "--rate", "0", "a.wav", "b.voc"}, 2, {"--rate", "from 1 to 1000000"}},
        {{"import", "--silence", "0,500", "a.wav", "b.voc"}, 2, {"--silence", "1 to 50"}},
        {{"import", "--silence", "5,99", "a.wav", "b.voc"}, 2, {"--silence", "100 to 65535"}},
        {{"import", "missing.wav", "b.voc"},
         1,
         {"qvtool: missing.wav: cannot open: No such file or directory"}},
        {{"export", "missing.voc", "b.wav"},
         1,
         {"qvtool: missing.voc: cannot open: No such file or directory"}},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        const std::string args = testing::PrintToString(c.args);
        EXPECT_EQ(r.exit_status, c.status) << args << "\n" << r.output;
        for (const char* text : c.says)
            EXPECT_NE(r.output.find(text), std::string::npos) << args << "\n" << r.output;
        EXPECT_EQ(r.output.find("System error"), std::string::npos) << args << "\n" << r.output;
        EXPECT_LT(r.output.size(), 300u) << args << "\n" << r.output;
    }
}

}  // namespace
