// The recorder's main flow and recording run over a scripted platform: a driver that
// records what it is asked, keys, a clock and the command interpreter.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "recorder/console.h"
#include "recorder/recorder.h"
#include "tests/support/temp_dir.h"

namespace {

using recorder::CardCheck;
using recorder::DriverLoad;
using recorder::DriverRegisters;

// Plays driver, card, keyboard, clock and shell from values a test sets beforehand. Nothing
// happens on its own: function 7 starts a recording, each idle() then stands for one poll that
// moves the clock and appends samples, and the status word, whose address function 5 hands over,
// tells the recorder whether the driver is still busy.
class ScriptedPlatform : public recorder::RecorderPlatform {
public:
    explicit ScriptedPlatform(host::DosServices& dos) : dos_(dos) {}

    // What the scripted driver does.
    CardCheck card = CardCheck::Ok;
    DriverLoad load = DriverLoad::Loaded;
    uint16_t init_result = 0;
    uint16_t record_result = 0;
    uint16_t error_code = 0;  // answered by function 0Eh once recording ended or failed
    uint16_t dos_error = 0;
    uint32_t bytes_per_poll = 100;
    int polls_until_end = -1;  // the driver ends by itself after this many polls (-1: never)
    bool resident = false;

    // What happened.
    std::vector<DriverRegisters> calls;
    std::vector<std::string> commands;
    std::vector<std::string> shells;
    std::vector<std::pair<uint16_t, uint8_t>> ports;

    std::deque<uint16_t> keys;
    std::deque<char> input;
    uint32_t clock_ms = 0;
    uint32_t clock_step_ms = 10;

    bool resident_copy_waiting() override { return resident; }
    CardCheck check_card() override { return card; }
    uint16_t card_base_port() override { return 0x220; }
    uint8_t card_irq() override { return 5; }
    uint16_t card_dma() override { return 1; }
    void port_out(uint16_t port, uint8_t value) override { ports.emplace_back(port, value); }
    DriverLoad load_disk_driver(std::string& path) override {
        path = "C:\\SOUND\\DRV\\QVVDSK.DRV";
        return load;
    }
    // Functions are chosen by bx. The registers are logged before an answer is written into them,
    // so calls holds what the recorder passed in.
    void call_driver(DriverRegisters& r) override {
        calls.push_back(r);
        switch (r.bx) {
            case 3:
                r.ax = init_result;
                break;
            case 5:
                status_ = static_cast<uint16_t*>(r.es_di);
                break;
            case 7:
                // ax carries the file handle in and the result out, so the handle has to be saved
                // first.
                file_ = r.ax;
                r.ax = record_result;
                // A refused start writes no header, which leaves the target file empty, and does
                // not touch the status word.
                if (record_result == 0) {
                    write_header();
                    set_status(1);
                }
                break;
            case 8:
                set_status(0);
                break;
            case 0x0E:
                r.ax = error_code;
                r.dx = dos_error;
                break;
            default:
                r.ax = 0;
                break;
        }
    }
    uint32_t elapsed_ms() override { return clock_ms; }
    bool key_ready() override { return !keys.empty(); }
    // Needs a key in the queue: front() on an empty deque is undefined, so key_ready() has to be
    // asked first.
    uint16_t read_key() override {
        const uint16_t k = keys.front();
        keys.pop_front();
        return k;
    }
    std::optional<char> read_input_char() override {
        if (input.empty()) return std::nullopt;
        const char c = input.front();
        input.pop_front();
        return c;
    }
    void run_command(std::string_view command_line) override {
        commands.emplace_back(command_line);
    }
    host::DosError run_shell(std::string_view comspec) override {
        shells.emplace_back(comspec);
        return comspec == "MISSING" ? host::DosError::FileNotFound : host::DosError::None;
    }
    std::optional<std::string> environment(std::string_view name) override {
        if (name == "COMSPEC" && !comspec.empty()) return comspec;
        return std::nullopt;
    }
    void idle() override {
        clock_ms += clock_step_ms;
        // Samples flow only while the status word is non-zero, that is between a successful
        // function 7 and function 8 or the driver's own end.
        if (status_ && std::atomic_ref<uint16_t>(*status_).load() != 0) {
            std::vector<uint8_t> samples(bytes_per_poll, 0x80);
            uint32_t done = 0;
            dos_.write(file_, samples, done);
            // The end comes after that poll's samples are written: with 3 polls of 100 bytes, 300
            // bytes follow the header. Zero and -1 fail the first test and never count down.
            if (polls_until_end > 0 && --polls_until_end == 0) set_status(0);
        }
    }

    std::string comspec;

private:
    void write_header() {
        uint32_t done = 0;
        dos_.write(file_, voc::VoiceHeader, done);
    }
    // Does nothing until function 5 has supplied the address. The word belongs to the recorder,
    // not to this class.
    void set_status(uint16_t value) {
        if (status_) std::atomic_ref<uint16_t>(*status_).store(value);
    }

    host::DosServices& dos_;
    uint16_t* status_ = nullptr;
    host::FileHandle file_ = 0;
};

// Runs the whole recorder with a temporary directory as drive C: and a file as its console. Within
// a test, platform and console text carry over from one record() to the next until reset(); files
// in the directory stay even then.
class RecorderFlow : public ::testing::Test {
protected:
    RecorderFlow() {
        out_fd_ = ::open((dir / "console.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        options.std_fds[1] = out_fd_;
        dos_.emplace(options);
        // Comes after the DOS host, to which the platform keeps a reference.
        platform_.emplace(*dos_);
    }
    ~RecorderFlow() override { ::close(out_fd_); }

    ScriptedPlatform& platform() { return *platform_; }
    // A fresh platform and an empty console, for the next case of a table.
    void reset() {
        platform_.emplace(*dos_);
        // Truncating does not move the file offset; without the seek the next text would land
        // behind a gap of zero bytes.
        ASSERT_EQ(::ftruncate(out_fd_, 0), 0);
        ::lseek(out_fd_, 0, SEEK_SET);
    }

    int record(std::vector<std::string_view> args) {
        return recorder::run_recorder(*platform_, *dos_, args);
    }
    // Gives everything printed since the start of the test or the last reset(), not just by the
    // last run.
    std::string output() {
        const auto bytes = test::read_file(dir / "console.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<uint16_t> functions() {
        std::vector<uint16_t> f;
        for (const auto& c : platform_->calls) f.push_back(c.bx);
        return f;
    }

    test::TempDir dir;
    const std::string banner{recorder::BannerText};
    const std::string help =
        "During the recording, you can use\n\t[Esc]   key, to stop the voice immediately\n"
        "\t[S]     key, to go to DOS\n\n";

private:
    int out_fd_;
    std::optional<host::dos::HostDos> dos_;
    std::optional<ScriptedPlatform> platform_;
};

TEST_F(RecorderFlow, NoArgumentsPrintsBannerAndUsage) {
    EXPECT_EQ(record({}), 1);
    EXPECT_EQ(output(), banner + std::string(recorder::UsageText));
    EXPECT_TRUE(platform().calls.empty());
}

TEST_F(RecorderFlow, StartRefusals) {
    const struct {
        CardCheck card;
        DriverLoad load;
        std::string text;
    } cases[] = {
        {CardCheck::SettingsError, DriverLoad::Loaded,
         "Error 5526 : Marbelon enviroment setting error\n"},
        {CardCheck::NotFound, DriverLoad::Loaded,
         "Error 5507 : Sound Marbelon Pro not found or I/O address wrong.\n"},
        {CardCheck::InterruptFailed, DriverLoad::Loaded, "Error 5508 : Error on interrupt.\n"},
        {CardCheck::DmaFailed, DriverLoad::Loaded, "Error 5525 : Error on DMA channel\n"},
        {CardCheck::Ok, DriverLoad::NotFound, "Error 5527 : Driver 'QVVDSK.DRV' not found.\n"},
        {CardCheck::Ok, DriverLoad::CannotOpen,
         "Error 5517 : File 'C:\\SOUND\\DRV\\QVVDSK.DRV' cannot be opened or file not found.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        reset();
        platform().card = c.card;
        platform().load = c.load;
        EXPECT_EQ(record({"TAKE"}), 1);
        EXPECT_EQ(output(), banner + c.text);
        // A refusal at the start must come before the target is created.
        EXPECT_FALSE(dir.exists("TAKE.VOC"));
    }
}

TEST_F(RecorderFlow, ResidentCopyRefuses) {
    platform().resident = true;
    EXPECT_EQ(record({"TAKE", "/Q"}), 1);
    EXPECT_EQ(output(),
              "\nThe program is currently in DOS shell.\t\t\t\t\nType \"EXIT\" to return\n");
}

TEST_F(RecorderFlow, QuietWithoutNameStillShowsBannerBeforeTheError) {
    EXPECT_EQ(record({"/Q"}), 1);
    EXPECT_EQ(output(), banner + "Error 5506 : No file name supplied.\n");
    EXPECT_EQ(functions(), std::vector<uint16_t>{9});  // the driver is released
}

TEST_F(RecorderFlow, EscStopsAndTheFileStays) {
    // 'x' is no command and is passed over. 0x011B is Esc with its scan code in the high byte;
    // other tests pass plain 27, and both forms must stop the recording.
    platform().keys = {'x', 0x011B};
    EXPECT_EQ(record({"take.wav"}), 0);
    EXPECT_EQ(output(), banner + help + "Recording stopped\nEnd of voice recording\n");
    ASSERT_TRUE(dir.exists("TAKE.VOC"));
    // 26 bytes is the voice header alone, written by function 7.
    EXPECT_GE(dir.read("TAKE.VOC").size(), 26u);
    // The driver's whole life in order, with 5 for the status word, 7 to record, 8 to stop, 0Eh
    // for the error code and 9 to release. The indices 3 and 6 used below follow from this list.
    EXPECT_EQ(functions(), (std::vector<uint16_t>{1, 2, 0x13, 3, 5, 4, 7, 8, 0x0E, 9}));
    EXPECT_EQ(platform().calls[3].ax, 16);    // buffer size
    EXPECT_EQ(platform().calls[6].dx, 8000);  // rate
}

TEST_F(RecorderFlow, TimeLimitStopsTheDriver) {
    platform().clock_step_ms = 100;
    EXPECT_EQ(record({"TAKE", "/T:2", "/M:STEREO", "/S:8000"}), 0);
    EXPECT_EQ(output(), banner + help + "Timer Started\nEnd of voice recording\n");
    const auto& record_call = platform().calls[7];  // after 10h of /M
    EXPECT_EQ(record_call.bx, 7);
    // Stereo overrides /S:8000: the driver is given 44100.
    EXPECT_EQ(record_call.dx, 44100);
    // At 100 ms a poll, 2000 ms are reached on poll 20; the upper bound allows two polls more.
    EXPECT_GE(platform().clock_ms, 2000u);
    EXPECT_LT(platform().clock_ms, 2300u);
}

TEST_F(RecorderFlow, ExistingTargetAnsweredNoIsUntouched) {
    dir.write("TAKE.VOC", {1, 2, 3});
    platform().input = {'n'};
    EXPECT_EQ(record({"TAKE"}), 1);
    // The answer 'n' ends the run before a recording starts, so no key had to be queued.
    EXPECT_EQ(output(), banner + "file 'TAKE.VOC' already exist. Overwrite ? (Y/N) ");
    EXPECT_EQ(dir.read("TAKE.VOC"), (std::vector<uint8_t>{1, 2, 3}));

    platform().input = {'Y'};
    // Without this Esc the second recording would never end, as polls_until_end is still -1.
    platform().keys = {27};
    EXPECT_EQ(record({"TAKE", "/Q"}), 0);
    EXPECT_GT(dir.read("TAKE.VOC").size(), 3u);
}

TEST_F(RecorderFlow, DriverErrorsDecideWhichFileStays) {
    const struct {
        const char* name;
        uint16_t record_result;
        uint16_t error_code;
        int polls;
        bool stays;
        const char* message;
    } cases[] = {
        // Disk full in the middle: the file keeps what was recorded.
        {"FULL", 0, 6, 3, true, "Error 5514 : Disk full.\n"},
        // Another error in the middle: the file goes.
        {"WRITE", 0, 4, 3, false, "Error 5512 : Write voice file error.\n"},
        // The start fails on an empty file: it goes, whatever the code.
        {"START", 1, 6, -1, false, "Error 5514 : Disk full.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform is shared by all cases, so each field is set anew; polls_until_end is down
        // to 0 after a run that ended by itself.
        platform().record_result = c.record_result;
        platform().error_code = c.error_code;
        platform().polls_until_end = c.polls;
        platform().dos_error = 39;
        EXPECT_EQ(record({c.name, "/$"}), 1);
        // Searched for rather than compared, because the output of the earlier cases is still
        // there.
        EXPECT_NE(output().find(std::string(c.message) + "Dos error code :  39\n"),
                  std::string::npos);
        EXPECT_EQ(dir.exists(std::string(c.name) + ".VOC"), c.stays);
    }
}

TEST_F(RecorderFlow, CommandAndShellWhileRecording) {
    platform().comspec = "/bin/true";
    platform().keys = {'s', 'S', 27};
    EXPECT_EQ(record({"TAKE", "/X=echo hi", "/L:7"}), 0);
    EXPECT_EQ(platform().commands, std::vector<std::string>{"echo hi"});
    EXPECT_EQ(platform().shells, (std::vector<std::string>{"/bin/true", "/bin/true"}));
    // Three returns: one after the /X command and one after each of the two shells, opened by 's'
    // and by 'S'.
    EXPECT_EQ(output(), banner + help + "\nReturn to MURL\n" +
                            "Type \"EXIT\" to return to MURL\n\nReturn to MURL\n" +
                            "Type \"EXIT\" to return to MURL\n\nReturn to MURL\n" +
                            "Recording stopped\nEnd of voice recording\n");
    // /L:7 goes to the card at base 220h: 2Eh is written to 224h, then 77h to 225h, the level 7 in
    // both halves of the byte.
    EXPECT_EQ(platform().ports,
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x224, 0x2E}, {0x225, 0x77}}));

    // A shell that cannot be started is reported even under /Q, and the recording goes on until
    // Esc and ends with status 0.
    platform().comspec = "MISSING";
    platform().keys = {'s', 27};
    EXPECT_EQ(record({"TAKE2", "/Q"}), 0);
    EXPECT_NE(output().find("Error 5519 : DOS shell error.\n\n"), std::string::npos);
}

}  // namespace
