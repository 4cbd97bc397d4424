/*
 * Checks how DOS file calls behave when the host fails critically: an injected failure makes the
 * call ask the installed handler, whose answer decides whether the call is tried again or returns
 * an error. The fixture holds the drives and records what the handler is told; the tests inject
 * failures by drive, kind of operation and count. Each failing attempt uses up one of the count,
 * so the order of calls within a test matters. The last test needs no drives and checks which host
 * error numbers count as critical.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"

namespace {

using host::CriticalAnswer;
using host::CriticalError;
using host::DosError;
using host::FileHandle;
using host::dos::IoOperation;

struct Call {
    uint16_t device;
    CriticalError error;
};

// Drive D is the folder d inside drive C's folder, so D:B.VOC and the host's d/b.voc are one file.
// dir is declared before dos and is therefore destroyed after it.
class DosCriticalTest : public ::testing::Test {
protected:
    DosCriticalTest() {
        std::filesystem::create_directories(dir.path() / "d");
        dir.write("a.voc", {1, 2, 3});
        dir.write("d/b.voc", {4});
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}, {'D', dir.path() / "d"}};
        options.current_directory = dir.path();
        dos.emplace(options);
    }
    // Installs a handler that records its calls and gives the answers in turn (the last one
    // from then on).
    void answer_with(std::vector<CriticalAnswer> answers) {
        dos->set_critical_handler([this, answers](uint16_t device, CriticalError error) {
            calls.push_back({device, error});
            // calls already includes the current call, hence the -1. With Retry, Fail the first
            // call takes index 0, the second index 1, and a third again min(3, 2) - 1 = 1. The
            // list must not be empty, and calls left from an earlier handler still count.
            return answers[std::min(calls.size(), answers.size()) - 1];
        });
    }
    test::TempDir dir;
    std::optional<host::dos::HostDos> dos;
    std::vector<Call> calls;
};

const uint8_t Bytes[] = {9, 8, 7};

TEST_F(DosCriticalTest, RetryRepeatsTheWriteUntilItSucceeds) {
    FileHandle h = 0;
    ASSERT_EQ(dos->create("OUT.VOC", 0, h), DosError::None);
    // Two failures: the first attempt and the first retry fail, the second retry writes. The
    // handler is therefore asked twice.
    dos->inject_critical_error('C', IoOperation::Write, CriticalError::WriteProtected, 2);
    answer_with({CriticalAnswer::Retry});
    uint32_t done = 0;
    ASSERT_EQ(dos->write(h, Bytes, done), DosError::None);
    EXPECT_EQ(done, 3u);
    ASSERT_EQ(calls.size(), 2u);
    // Drive C is number 2; a write in the data area; fail and retry allowed; a disk error.
    EXPECT_EQ(calls[0].device, 0x1F02);
    EXPECT_EQ(calls[0].error, CriticalError::WriteProtected);
    dos->close(h);
    EXPECT_EQ(dir.read("OUT.VOC"), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(DosCriticalTest, FailReturnsTheDosErrorAndTheProgramGoesOn) {
    FileHandle h = 0;
    ASSERT_EQ(dos->create("OUT.VOC", 0, h), DosError::None);
    // The five failures are spent one by one: two in the first write (Retry, then Fail), one each
    // on the Ignore answer and the missing handler, and the last on the write after that. The
    // sixth attempt succeeds.
    dos->inject_critical_error('C', IoOperation::Write, CriticalError::WriteFault, 5);
    answer_with({CriticalAnswer::Retry, CriticalAnswer::Fail});
    uint32_t done = 0;
    EXPECT_EQ(dos->write(h, Bytes, done), DosError::WriteFault);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(calls.size(), 2u);
    // Ignore is not honoured: a write that did not happen must not look done.
    answer_with({CriticalAnswer::Ignore});
    EXPECT_EQ(dos->write(h, Bytes, done), DosError::WriteFault);
    // Without a handler a critical error simply fails.
    dos->set_critical_handler({});
    EXPECT_EQ(dos->write(h, Bytes, done), DosError::WriteFault);
    // One injected failure is left; then the file works again.
    EXPECT_EQ(dos->write(h, Bytes, done), DosError::WriteFault);
    EXPECT_EQ(dos->write(h, Bytes, done), DosError::None);
    EXPECT_EQ(done, 3u);
    dos->close(h);
}

// Each run is made twice, first with the failure and then without, so a failed call must leave the
// files as they were: had the failing remove deleted B.VOC, the second remove would not find it.
TEST_F(DosCriticalTest, EveryKindOfOperationOffersItsFailure) {
    const struct {
        const char* what;
        char drive;
        IoOperation operation;
        CriticalError error;
        DosError expected;
        bool write_bit;
        std::function<DosError(host::dos::HostDos&)> run;
    } cases[] = {
        {"read", 'C', IoOperation::Read, CriticalError::ReadFault, DosError::ReadFault, false,
         [](host::dos::HostDos& dos) {
             FileHandle h = 0;
             // The injected failure is for Read alone, so this open must still succeed.
             EXPECT_EQ(dos.open("A.VOC", host::OpenMode::Read, h), DosError::None);
             uint8_t buffer[4];
             uint32_t done = 0;
             // The buffer is one byte larger than the three-byte file; without the failure the
             // short read still returns None.
             const DosError error = dos.read(h, buffer, done);
             dos.close(h);
             return error;
         }},
        {"open", 'D', IoOperation::Lookup, CriticalError::NotReady, DosError::NotReady, false,
         [](host::dos::HostDos& dos) {
             FileHandle h = 0;
             return dos.open("D:B.VOC", host::OpenMode::Read, h);
         }},
        {"create", 'C', IoOperation::Change, CriticalError::WriteProtected,
         DosError::WriteProtected, true,
         [](host::dos::HostDos& dos) {
             FileHandle h = 0;
             return dos.create("NEW.VOC", 0, h);
         }},
        {"remove", 'D', IoOperation::Change, CriticalError::WriteProtected,
         DosError::WriteProtected, true,
         [](host::dos::HostDos& dos) { return dos.remove("D:\\B.VOC"); }},
        {"find", 'C', IoOperation::Lookup, CriticalError::GeneralFailure, DosError::GeneralFailure,
         false,
         [](host::dos::HostDos& dos) {
             host::FindData data;
             return dos.find_first("*.VOC", 0, data);
         }},
        {"free space", 'D', IoOperation::Lookup, CriticalError::NotReady, DosError::NotReady, false,
         [](host::dos::HostDos& dos) {
             host::DiskSpace space;
             return dos.disk_space('D', space);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that calls[0] and the count of one belong to this case alone.
        calls.clear();
        dos->inject_critical_error(c.drive, c.operation, c.error, 1);
        answer_with({CriticalAnswer::Fail});
        EXPECT_EQ(c.run(*dos), c.expected);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].error, c.error);
        // The low byte is the drive number counted from A as 0: 'D' - 'A' gives 3.
        EXPECT_EQ(calls[0].device & 0xFF, c.drive - 'A');
        EXPECT_EQ((calls[0].device & host::CriticalDeviceWrite) != 0, c.write_bit);
        // The same call without the failure works.
        calls.clear();
        EXPECT_EQ(c.run(*dos), DosError::None);
        EXPECT_TRUE(calls.empty());
    }
    // The second runs really took effect: NEW.VOC was created on C and B.VOC removed through D.
    EXPECT_TRUE(dir.exists("NEW.VOC"));
    EXPECT_FALSE(dir.exists("d/b.voc"));
}

TEST_F(DosCriticalTest, FailuresOnOneDriveLeaveTheOthersAlone) {
    // With no operation named, the failure waits for whatever drive D is asked next; the open on C
    // must not use it up.
    dos->inject_critical_error('D', std::nullopt, CriticalError::NotReady, 1);
    answer_with({CriticalAnswer::Fail});
    FileHandle h = 0;
    ASSERT_EQ(dos->open("C:A.VOC", host::OpenMode::Read, h), DosError::None);
    dos->close(h);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(dos->open("D:B.VOC", host::OpenMode::ReadWrite, h), DosError::NotReady);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(DosCriticalErrors, HostFailuresThatAreCritical) {
    using host::dos::critical_error_from_errno;
    EXPECT_EQ(critical_error_from_errno(EROFS, IoOperation::Change), CriticalError::WriteProtected);
    EXPECT_EQ(critical_error_from_errno(ENOMEDIUM, IoOperation::Lookup), CriticalError::NotReady);
    // EIO alone does not say which critical error it is; the operation decides between a read
    // fault, a write fault and a general failure.
    EXPECT_EQ(critical_error_from_errno(EIO, IoOperation::Read), CriticalError::ReadFault);
    EXPECT_EQ(critical_error_from_errno(EIO, IoOperation::Write), CriticalError::WriteFault);
    EXPECT_EQ(critical_error_from_errno(EIO, IoOperation::Lookup), CriticalError::GeneralFailure);
    // A missing file or a refused access is an ordinary error: no critical error results, so there
    // is nothing to ask a handler about.
    EXPECT_EQ(critical_error_from_errno(ENOENT, IoOperation::Lookup), std::nullopt);
    EXPECT_EQ(critical_error_from_errno(EACCES, IoOperation::Change), std::nullopt);
    EXPECT_EQ(host::dos_error_of(CriticalError::NotReady), DosError::NotReady);
    EXPECT_EQ(host::dos_error_of(CriticalError::GeneralFailure), DosError::GeneralFailure);
}

}  // namespace
