/*
 * Tests how driver files are found, checked, given the card settings and started. Real files lie
 * in a temporary directory that the DOS services present as drive C, and a fake loader turns a
 * file's bytes into a driver. Such a driver logs each call under the identification in its own
 * image and answers from a table, so a test can plan a failure by driver and function and then
 * compare the order of calls. Console output goes to a file that the tests read back.
 */
#include "card/driver_binding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "host/dos/host_dos.h"
#include "tests/support/fake_pc.h"
#include "tests/support/temp_dir.h"

namespace {

// One logged call, with the registers copied as they were on entry.
struct Call {
    std::string driver;
    card::DriverRegisters registers;
};

// Driver files here are their image bytes; the module logs its calls and answers from a
// table of results per identification and function.
struct FakeLoader : card::DriverLoader {
    // Works on its own copy of the bytes, so settings written into the image do not reach the
    // file. The loader must outlive it, since calls are logged there.
    struct Module : card::DriverModule {
        Module(FakeLoader& loader, std::span<const uint8_t> bytes)
            : loader(loader), bytes(bytes.begin(), bytes.end()) {}
        std::span<uint8_t> image() override { return bytes; }
        uint16_t call(card::DriverRegisters& r) override {
            // The identification starts at byte 3 and runs to the first zero byte.
            const std::string id(reinterpret_cast<const char*>(&bytes[3]));
            loader.calls.push_back({id, r});
            const auto it = loader.results.find({id, r.bx});
            // A function without an entry answers 0, with which a start sequence runs through. The
            // registers themselves are left unchanged.
            return it == loader.results.end() ? 0 : it->second;
        }
        FakeLoader& loader;
        std::vector<uint8_t> bytes;
    };
    std::unique_ptr<card::DriverModule> load(std::span<const uint8_t> bytes) override {
        return std::make_unique<Module>(*this, bytes);
    }
    std::vector<Call> calls;
    std::map<std::pair<std::string, uint16_t>, uint16_t> results;
};

// Builds a file with just the fields the tests look at. The zero fill also ends the
// identification, the version is stored low byte first (0114h as 14h, 01h), and the marker at 20h
// tells copies of a driver apart.
std::vector<uint8_t> driver_file(const std::string& id, uint16_t version, uint8_t marker = 0) {
    std::vector<uint8_t> bytes(card::ImageSize + 16, 0);
    std::copy(id.begin(), id.end(), bytes.begin() + card::ImageIdentification);
    bytes[card::ImageVersion] = static_cast<uint8_t>(version);
    bytes[card::ImageVersion + 1] = static_cast<uint8_t>(version >> 8);
    bytes[0x20] = marker;
    return bytes;
}

struct BindingTest : ::testing::Test {
    BindingTest()
        : console_fd(::open((dir / "console.txt").c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644)),
          dos(host::dos::DosOptions{{{'C', dir.path()}}, 'C', dir.path(), {0, console_fd, 2}}) {
        std::filesystem::create_directories(dir / "SOUND" / "DRV");
        std::filesystem::create_directories(dir / "PROG");
    }
    ~BindingTest() override { ::close(console_fd); }
    // Reads by name rather than through console_fd, so the position for the next console write is
    // not disturbed.
    std::string console() {
        const auto bytes = dir.read("console.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    card::DriverServices services() { return {dos, memory, loader}; }

    // The order matters: the console file is opened inside the directory, and the DOS services
    // take both, with the console file as handle 1.
    test::TempDir dir;
    int console_fd;
    host::dos::HostDos dos;
    fake::Memory memory;
    FakeLoader loader;
    // Port and IRQ differ from the defaults of 220h and 0, so finding them in an image or a call
    // shows that they were passed on.
    card::CardSettings settings{0x240, 10, 3, 3};
};

TEST_F(BindingTest, EditorSearchOrder) {
    struct Case {
        bool in_sound, in_program_dir, in_current;
        int error;
        uint8_t marker;  // which copy was taken
    };
    // Each row removes the copy that won in the row before, which shows the order: DRV under the
    // sound directory, the program's directory, then the current one.
    const Case cases[] = {
        {true, true, true, 0, 1},
        {false, true, true, 0, 2},
        {false, false, true, 0, 3},
        {false, false, false, 17, 0},
    };
    for (const Case& c : cases) {
        // Copies from the previous row would otherwise still be found.
        std::filesystem::remove_all(dir / "SOUND" / "DRV" / "QV-VOICE.DRV");
        std::filesystem::remove_all(dir / "PROG" / "QV-VOICE.DRV");
        std::filesystem::remove_all(dir / "QV-VOICE.DRV");
        if (c.in_sound) dir.write("SOUND/DRV/QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114, 1));
        if (c.in_program_dir) dir.write("PROG/QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114, 2));
        if (c.in_current) dir.write("QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114, 3));
        const card::LoadResult r = card::load_editor_driver(
            services(), "C:\\SOUND", "C:\\PROG\\KALDO2.EXE", "QV-VOICE.DRV", "QV-VOICE", settings);
        EXPECT_EQ(r.error, c.error);
        // The file name is filled in on success as well as on failure.
        EXPECT_EQ(r.argument, "QV-VOICE.DRV");
        if (c.error == 0) {
            ASSERT_TRUE(r.driver);
            EXPECT_EQ(r.driver->module().image()[0x20], c.marker);
        } else {
            EXPECT_FALSE(r.driver);
        }
    }
}

TEST_F(BindingTest, IdentificationVersionAndSettings) {
    struct Case {
        std::string id;
        uint16_t version;
        int error;
        bool loaded;
        const char* line;
    };
    // The high byte is the major version and the low byte is printed in decimal: 0114h is 1.20 and
    // 0113h is 1.19, which is refused after its line is printed. A wrong identification gives
    // error 0, no driver and no line, so a caller has to test the driver as well as the error.
    const Case cases[] = {
        {"QV-VOICE", 0x0114, 0, true, "QV-VOICE.DRV version : 1.20 \n"},
        {"QV-VOICE", 0x0203, 0, true, "QV-VOICE.DRV version : 2.03 \n"},
        {"QV-VOICE", 0x0113, 8, false, "QV-VOICE.DRV version : 1.19 \n"},
        {"QVVDSK", 0x0114, 0, false, ""},
        {"QV-VOICEX", 0x0114, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ::ftruncate(console_fd, 0);
        ::lseek(console_fd, 0, SEEK_SET);
        dir.write("QV-VOICE.DRV", driver_file(c.id, c.version));
        const card::LoadResult r = card::load_editor_driver(services(), std::nullopt, "KALDO2.EXE",
                                                            "QV-VOICE.DRV", "QV-VOICE", settings);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(static_cast<bool>(r.driver), c.loaded);
        EXPECT_EQ(console(), c.line);
        if (r.driver) {
            const auto image = r.driver->module().image();
            // The port is a word with its low byte first: 40h and 02h make 240h. The IRQ is a
            // single byte after it.
            EXPECT_EQ(image[0x30] | image[0x31] << 8, 0x240);
            EXPECT_EQ(image[0x32], 10);
            EXPECT_EQ(image[0x39] | image[0x3A] << 8, 3);
        }
    }
}

TEST_F(BindingTest, NoMemoryForTheImage) {
    dir.write("QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114));
    // The file is there, so the failure comes from the allocation and is 3, not the 17 of a
    // missing file.
    memory.refuse = true;
    const card::LoadResult r = card::load_editor_driver(services(), std::nullopt, "",
                                                        "QV-VOICE.DRV", "QV-VOICE", settings);
    EXPECT_EQ(r.error, 3);
    EXPECT_EQ(r.argument, "QV-VOICE.DRV");
}

TEST_F(BindingTest, RecorderSearch) {
    EXPECT_EQ(card::load_recorder_driver(services(), "C:\\SOUND").error, 27);
    EXPECT_EQ(card::load_recorder_driver(services(), "C:\\SOUND").argument, "QVVDSK.DRV");
    // No identification or version check.
    dir.write("QVVDSK.DRV", driver_file("OTHER", 0x0001, 3));
    // The only copy is in the current directory, and it loads despite its foreign identification
    // and version 0001h.
    card::LoadResult r = card::load_recorder_driver(services(), "C:\\SOUND");
    ASSERT_TRUE(r.driver);
    EXPECT_EQ(r.driver->module().image()[0x20], 3);
    dir.write("SOUND/DRV/QVVDSK.DRV", driver_file("QVVDSK", 0x0114, 1));
    // With both copies present the one under the sound directory wins; without a sound directory
    // the search falls back to the current one.
    r = card::load_recorder_driver(services(), "C:\\SOUND");
    ASSERT_TRUE(r.driver);
    EXPECT_EQ(r.driver->module().image()[0x20], 1);
    r = card::load_recorder_driver(services(), std::nullopt);
    ASSERT_TRUE(r.driver);
    EXPECT_EQ(r.driver->module().image()[0x20], 3);
}

// Reduces the log to driver and function number, so a whole sequence compares at once; the other
// registers are checked by index.
std::vector<std::pair<std::string, uint16_t>> functions(const std::vector<Call>& calls) {
    std::vector<std::pair<std::string, uint16_t>> out;
    for (const Call& c : calls) out.emplace_back(c.driver, c.registers.bx);
    return out;
}

TEST_F(BindingTest, StartAndStopSequence) {
    dir.write("QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114));
    dir.write("QVVDSK.DRV", driver_file("QVVDSK", 0x0114));
    uint16_t status = 0;
    card::EditorDrivers drivers;
    std::string argument;
    ASSERT_EQ(card::start_editor_drivers(services(), std::nullopt, "", settings, 12, &status,
                                         drivers, argument),
              0);
    using F = std::vector<std::pair<std::string, uint16_t>>;
    // The memory driver is fully up before the disk driver gets its first call. The disk driver
    // takes function 0Fh ahead of the steps that both share.
    EXPECT_EQ(functions(loader.calls), (F{{"QV-VOICE", 1},
                                          {"QV-VOICE", 2},
                                          {"QV-VOICE", 0x13},
                                          {"QV-VOICE", 3},
                                          {"QV-VOICE", 5},
                                          {"QVVDSK", 0x0F},
                                          {"QVVDSK", 1},
                                          {"QVVDSK", 2},
                                          {"QVVDSK", 0x13},
                                          {"QVVDSK", 3},
                                          {"QVVDSK", 5}}));
    EXPECT_EQ(loader.calls[0].registers.ax, 0x240);
    EXPECT_EQ(loader.calls[1].registers.ax, 10);
    EXPECT_EQ(loader.calls[2].registers.ax, 3);
    // Both drivers get the same status word, here and in call 10.
    EXPECT_EQ(loader.calls[4].registers.es_di, &status);
    EXPECT_EQ(loader.calls[5].registers.dx, 0x7000);
    EXPECT_EQ(loader.calls[5].registers.ax, 0);
    // The 12 passed to the start reaches the disk driver twice: in CX of function 0Fh and in AX of
    // function 3.
    EXPECT_EQ(loader.calls[5].registers.cx, 12);
    EXPECT_EQ(loader.calls[9].registers.ax, 12);
    EXPECT_EQ(loader.calls[10].registers.es_di, &status);

    loader.calls.clear();
    card::stop_editor_drivers(drivers);
    // After function 4 on the memory driver, the two are ended in the reverse of their starting
    // order.
    EXPECT_EQ(functions(loader.calls), (F{{"QV-VOICE", 4}, {"QVVDSK", 9}, {"QV-VOICE", 9}}));
    EXPECT_EQ(loader.calls[0].registers.ax, 0);
    // Stopping also empties both holders, so no ended driver can be called through them.
    EXPECT_FALSE(drivers.memory);
    EXPECT_FALSE(drivers.disk);
}

TEST_F(BindingTest, StartFailures) {
    struct Case {
        std::map<std::pair<std::string, uint16_t>, uint16_t> results;
        bool disk_file;
        int error;
    };
    // When function 3 of the memory driver fails, the error is 8. For the disk driver the reason
    // is asked with function 0Eh: answer 1 becomes error 7 and answer 4 becomes 9. A missing disk
    // driver file gives 17.
    const Case cases[] = {
        {{{{"QV-VOICE", 3}, 1}}, true, 8},
        {{{{"QVVDSK", 3}, 1}, {{"QVVDSK", 0x0E}, 1}}, true, 7},
        {{{{"QVVDSK", 3}, 1}, {{"QVVDSK", 0x0E}, 4}}, true, 9},
        {{}, false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        dir.write("QV-VOICE.DRV", driver_file("QV-VOICE", 0x0114));
        // The previous row's file has to go, or the row without a disk driver would find it.
        std::filesystem::remove(dir / "QVVDSK.DRV");
        if (c.disk_file) dir.write("QVVDSK.DRV", driver_file("QVVDSK", 0x0114));
        loader.results = c.results;
        loader.calls.clear();
        uint16_t status = 0;
        card::EditorDrivers drivers;
        std::string argument;
        EXPECT_EQ(card::start_editor_drivers(services(), std::nullopt, "", settings, 16, &status,
                                             drivers, argument),
                  c.error);
        // A failed start hands back neither driver, even when the memory driver had come up.
        EXPECT_FALSE(drivers.memory);
        EXPECT_FALSE(drivers.disk);
        // The memory driver had started and is stopped with function 9.
        ASSERT_FALSE(loader.calls.empty());
        // Only the function number of the last call is compared, not which driver received it.
        EXPECT_EQ(loader.calls.back().registers.bx, card::DriverEndOfUse);
    }
}

}  // namespace
