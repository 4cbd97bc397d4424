/*
 * Runs the joiner on files in a scratch directory and compares its console text, exit status and
 * target file byte for byte. The fixture's join() gives the joiner a HostDos whose drive C: is
 * that directory and whose standard output is a file that is read back afterwards. Small helpers
 * build the voice files that go in and the ones expected to come out. The last test puts a layer
 * between the joiner and the host that makes writes fail, to show that the old target survives.
 */
#include "joiner/joiner.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/voice_format.h"
#include "host/dos/host_dos.h"
#include "tests/support/forwarding_dos.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes header() {
    return Bytes(voc::VoiceHeader.begin(), voc::VoiceHeader.end());
}

// A complete file: the header, the blocks, and the zero type byte that ends the list.
Bytes voice_file(const Bytes& blocks) {
    return cat({header(), blocks, {0}});
}

// A joiner run in a scratch directory that is the current directory of drive C:.
struct JoinerRun {
    int status;
    std::string output;
};

class JoinerTest : public ::testing::Test {
protected:
    // Runs the joiner once and returns its status and all it printed. Files written to dir
    // beforehand are its sources, and OUT.VOC and the like remain there for the test to read.
    JoinerRun join(std::vector<std::string_view> args) {
        const auto out_path = dir / "console.txt";
        const int fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        options.std_fds[1] = fd;
        int status = 0;
        {
            // The inner scope destroys the HostDos before its output descriptor is closed and the
            // file is read.
            host::dos::HostDos dos(options);
            status = joiner::run_joiner(dos, args);
        }
        ::close(fd);
        const Bytes text = test::read_file(out_path);
        // Removed so that the directory holds only the test's files and the joiner's, which the
        // file counts below rely on.
        std::filesystem::remove(out_path);
        return {status, std::string(text.begin(), text.end())};
    }
    test::TempDir dir;
};

const std::string Title = "Quorvial Voice File Utility    Version 1.00\n\n";

// A block is a type byte, a length of three bytes with the lowest first, and the data. Here 5
// covers the bytes 131 and 0 and the three samples.
const Bytes BlocksA = {1, 5, 0, 0, 131, 0, 0x80, 0x81, 0x82};            // Voice, 3 samples
const Bytes BlocksB = {4, 2, 0, 0, 7, 0, 5, 4, 0, 0, 'h', 'i', '!', 0};  // Marker 7, ASCII

TEST_F(JoinerTest, UsageAndTargetErrors) {
    const std::string usage =
        "Usage: TESSAKIN /Ttarget-filename [voice-file] [/Saa] [/Mbb] [/Rcc] [/RE]...\n\n"
        "\twhere: /Saa is the silence period to add\n"
        "\t       /Mbb is the marker to add\n"
        "\t       /Rcc is the start repeat\n"
        "\t       /RE  is the end repeat\n";
    EXPECT_EQ(join({}).output, Title + usage);
    const JoinerRun one = join({"/TOUT"});
    EXPECT_EQ(one.output, Title + usage);
    EXPECT_EQ(one.status, 1);
    // A target alone is not enough to start a join: the usage is shown and no empty file is made.
    EXPECT_FALSE(dir.exists("OUT.VOC"));

    const JoinerRun no_target = join({"OUT", "A"});
    EXPECT_EQ(no_target.output, Title + "Target file not specified.\n");
    EXPECT_EQ(no_target.status, 1);

    // The /S1 is needed to get as far as creating the file, since a lone target only shows the
    // usage.
    const JoinerRun bad_dir = join({"/TNODIR\\OUT", "/S1"});
    EXPECT_EQ(bad_dir.output, Title + "Error in creating NODIR\\OUT.VOC.\n");
    EXPECT_EQ(bad_dir.status, 1);
}

TEST_F(JoinerTest, InsertedBlocks) {
    // Each unit of /S is 500 periods, kept in 16 bits: 10 gives 5000, or 1388h, stored as 88h 13h.
    // /M wraps the same way: 70000 - 65536 = 4464, or 1170h. Whatever begins with /RE ends a
    // repeat, and an unknown switch adds no block but is still echoed with status 0.
    const struct {
        const char* arg;
        Bytes bytes;
    } cases[] = {
        {"/S10", {3, 3, 0, 0, 0x88, 0x13, 0x38}},  // 5000 periods at 5000 Hz
        {"/s10", {3, 3, 0, 0, 0x88, 0x13, 0x38}},
        {"/S", {3, 3, 0, 0, 0, 0, 0x38}},
        {"/S132", {3, 3, 0, 0, 0xD0, 0x01, 0x38}},  // 66000 wraps to 464
        {"/S -1", {3, 3, 0, 0, 0x0C, 0xFE, 0x38}},  // 65535 * 500 mod 65536
        {"/M300", {4, 2, 0, 0, 0x2C, 0x01}},
        {"/M+70000", {4, 2, 0, 0, 0x70, 0x11}},  // modulo 65536
        {"/R3", {6, 2, 0, 0, 3, 0}},
        {"/R-1", {6, 2, 0, 0, 0xFF, 0xFF}},
        {"/RE", {7, 0, 0, 0}},
        {"/REPEAT", {7, 0, 0, 0}},
        {"/Q", {}},
        {"/", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        const JoinerRun run = join({"/TOUT", c.arg});
        EXPECT_EQ(run.output, Title + joiner::upper_case(c.arg) + "\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(dir.read("OUT.VOC"), voice_file(c.bytes));
    }
}

// Names and switches work in either case. The extension given is replaced by .VOC, so B.DAT opens
// b.voc and /tout.wav writes OUT.VOC, while the echo shows each argument as typed, in capitals.
TEST_F(JoinerTest, JoinsSourcesAndSwitchesInOrder) {
    dir.write("A.VOC", voice_file(BlocksA));
    dir.write("b.voc", voice_file(BlocksB));
    const JoinerRun run = join({"/tout.wav", "/S10", "a", "/M5", "/R3", "B.DAT", "/re"});
    EXPECT_EQ(run.output, Title + "/S10\nA\n/M5\n/R3\nB.DAT\n/RE\n");
    EXPECT_EQ(run.status, 0);
    // The headers and closing zeros of the sources are dropped; the target has one of each.
    EXPECT_EQ(dir.read("OUT.VOC"), voice_file(cat({{3, 3, 0, 0, 0x88, 0x13, 0x38},
                                                   BlocksA,
                                                   {4, 2, 0, 0, 5, 0},
                                                   {6, 2, 0, 0, 3, 0},
                                                   BlocksB,
                                                   {7, 0, 0, 0}})));
}

// The missing source costs the run its status, 1, but the target is still completed.
TEST_F(JoinerTest, MissingSourceIsSkippedAndTheOthersJoined) {
    dir.write("A.VOC", voice_file(BlocksA));
    const JoinerRun run = join({"/TOUT", "x", "A"});
    EXPECT_EQ(run.output, Title + "X\nOpen source file X.VOC error.\nA\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.read("OUT.VOC"), voice_file(BlocksA));
}

TEST_F(JoinerTest, SourcesAreCopiedWithoutInterpretation) {
    // Not a voice file: 26 bytes dropped, the rest walked as blocks; type 0Ch passes.
    Bytes junk(26, 'z');
    // The zero ends the walk, so the EEh behind it is not copied.
    dir.write("JUNK.VOC", cat({junk, {12, 1, 0, 0, 9}, BlocksB, {0, 0xEE}}));
    // Ends inside a block: what is there is copied and the next argument follows.
    dir.write("CUT.VOC", cat({header(), {1, 10, 0, 0, 131, 0, 1, 2}}));
    const JoinerRun run = join({"/TOUT", "JUNK", "CUT", "/RE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        dir.read("OUT.VOC"),
        voice_file(cat({{12, 1, 0, 0, 9}, BlocksB, {1, 10, 0, 0, 131, 0, 1, 2}, {7, 0, 0, 0}})));
}

// Only dots after the last separator count, so SOUND.D and V1.0 stay whole. Of several dots in a
// name the first one cuts: A.B.C becomes A.VOC.
TEST_F(JoinerTest, ExtensionReplacement) {
    EXPECT_EQ(joiner::replace_extension("OUT.DAT"), "OUT.VOC");
    EXPECT_EQ(joiner::replace_extension("C:\\SOUND.D\\A"), "C:\\SOUND.D\\A.VOC");
    EXPECT_EQ(joiner::replace_extension("C:\\SOUND.D\\A.B.C"), "C:\\SOUND.D\\A.VOC");
    EXPECT_EQ(joiner::replace_extension("NAME"), "NAME.VOC");
    // Slashes separate directories as backslashes do.
    EXPECT_EQ(joiner::replace_extension("./SPEECH"), "./SPEECH.VOC");
    EXPECT_EQ(joiner::replace_extension("C:/TAKES/V1.0/M4"), "C:/TAKES/V1.0/M4.VOC");
    EXPECT_EQ(joiner::replace_extension("C:\\A.D/B.X"), "C:\\A.D/B.VOC");
    EXPECT_EQ(joiner::replace_extension("C:/A.D\\B.X"), "C:/A.D\\B.VOC");
    // Only a to z change; the byte E4h stays. The literal is split because the b would otherwise
    // be read as another hex digit of the escape.
    EXPECT_EQ(joiner::upper_case("a-z\xe4"
                                 "b"),
              "A-Z\xe4"
              "B");

    std::filesystem::create_directory(dir / "SOUND.D");
    dir.write("SOUND.D/A.VOC", voice_file(BlocksA));
    const JoinerRun run = join({"/TOUT", "C:\\SOUND.D\\A"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.read("OUT.VOC"), voice_file(BlocksA));
}

// The old A.VOC is read twice, the second time after output has begun, so it may not be
// overwritten before all sources are read.
TEST_F(JoinerTest, TargetThatIsAlsoASourceKeepsItsData) {
    dir.write("A.VOC", voice_file(BlocksA));
    const JoinerRun run = join({"/TA", "A", "/RE", "A"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.read("A.VOC"), voice_file(cat({BlocksA, {7, 0, 0, 0}, BlocksA})));
    // Nothing is left behind but the target.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(JoinerTest, OverlongArgumentsAreRefused) {
    dir.write("A.VOC", voice_file(BlocksA));
    const std::string long_name(76, 'N');  // 76 + ".VOC" does not fit 79 characters
    const std::string fits(75, 'F');       // 75 + ".VOC" does
    dir.write(fits + ".VOC", voice_file(BlocksB));
    // The overlong name is echoed and skipped, and the sources after it are still joined, but the
    // status is 1.
    const JoinerRun run = join({"/TOUT", long_name, "A", fits});
    EXPECT_EQ(run.output, Title + long_name + "\nArgument too long, skipped.\nA\n" + fits + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.read("OUT.VOC"), voice_file(cat({BlocksA, BlocksB})));

    const JoinerRun target = join({"/T" + std::string(80, 'T'), "A"});
    EXPECT_EQ(target.output, Title + "Target file name too long.\n");
    EXPECT_EQ(target.status, 1);
}

// Passes everything to the host but lets the target's writes fail after a budget of bytes,
// either with an error or by storing fewer bytes (a full disk).
class FailingWrites : public test::ForwardingDos {
public:
    FailingWrites(host::DosServices& inner, uint32_t budget, bool as_error)
        : ForwardingDos(inner), budget_(budget), as_error_(as_error) {}
    host::DosError write(host::FileHandle h, std::span<const uint8_t> b, uint32_t& d) override {
        // Handles 0 to 2 are the standard ones. Console text must get through and must not use up
        // the budget.
        if (h < 3) return inner_.write(h, b, d);
        if (b.size() <= budget_) {
            budget_ -= static_cast<uint32_t>(b.size());
            return inner_.write(h, b, d);
        }
        if (as_error_) return host::DosError::WriteFault;
        // No error is made up here: the inner write gets just the bytes that still fit, and its
        // own result is returned. Later writes find a budget of zero.
        const host::DosError e = inner_.write(h, b.first(budget_), d);
        budget_ = 0;
        return e;
    }

private:
    uint32_t budget_;
    bool as_error_;
};

TEST_F(JoinerTest, FailedWriteLeavesTheOldTarget) {
    // A source larger than the output buffer, so the failure strikes in the middle.
    Bytes big = {1, 0, 0, 2, 131, 0};  // Voice block of 128 KiB
    // The length 20000h counts the two bytes 131 and 0 already present, hence the - 2. The whole
    // block is 4 + 20000h bytes.
    big.resize(6 + 0x20000 - 2, 0x80);
    dir.write("BIG.VOC", voice_file(big));
    const Bytes old_target = voice_file(BlocksB);
    for (const bool as_error : {true, false}) {
        SCOPED_TRACE(as_error ? "write error" : "disk full");
        dir.write("OUT.VOC", old_target);
        // The setup of join() is repeated because the joiner must be given the failing layer
        // instead of the plain HostDos.
        const auto out_path = dir / "console.txt";
        const int fd = ::open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        options.std_fds[1] = fd;
        int status = 0;
        {
            host::dos::HostDos dos(options);
            // With 1000 bytes allowed, the failure comes after the temporary output has been
            // started and long before the source is used up.
            FailingWrites failing(dos, 1000, as_error);
            const std::vector<std::string_view> args = {"/TOUT", "BIG", "/RE"};
            status = joiner::run_joiner(failing, args);
        }
        ::close(fd);
        const Bytes text = test::read_file(out_path);
        std::filesystem::remove(out_path);
        const std::string output(text.begin(), text.end());
        EXPECT_EQ(status, 1);
        if (as_error) {
            // The stop flag ends the arguments: /RE is never echoed.
            EXPECT_EQ(output.rfind(Title + "BIG\nError in writing target file.\n", 0), 0u);
            EXPECT_EQ(output.find("/RE"), std::string::npos);
        } else {
            // The 4 is the length of BIG and its newline. A full disk does not end the arguments,
            // so /RE is still echoed, unlike after a write error.
            EXPECT_EQ(output.substr(0, Title.size() + 4), Title + "BIG\n");
            EXPECT_NE(output.find("Disk full.\n"), std::string::npos);
            EXPECT_NE(output.find("/RE\n"), std::string::npos);
        }
        // Both kinds of failure must leave the earlier target unchanged to the byte.
        EXPECT_EQ(dir.read("OUT.VOC"), old_target);
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++files;
        EXPECT_EQ(files, 2u);  // BIG.VOC and OUT.VOC, no temporary left
    }
}

}  // namespace
