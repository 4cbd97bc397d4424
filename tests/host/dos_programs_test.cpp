/*
 * Runs shell scripts as child programs through HostDos and checks what reaches them and what comes
 * back. The fixture maps a temporary directory as drive C and writes the scripts there; a script
 * records what it saw in OUT, in its working directory, and reports back through its exit code.
 * The tests read OUT as soon as a call returns, so they rely on the call having waited for the
 * child. A later run overwrites OUT, so it must be compared before the next launch.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host/dos/host_dos.h"
#include "tests/support/temp_dir.h"

namespace {

using host::DosError;
using host::Environment;

class DosProgramsTest : public ::testing::Test {
protected:
    DosProgramsTest() {
        std::filesystem::create_directories(dir.path() / "bin");
        // Writes its arguments, one a line, and two variables into OUT, then exits with 3.
        script("bin/show.sh",
               "for a in \"$@\"; do echo \"[$a]\"; done > OUT\n"
               "echo \"MARBELON=$MARBELON TAG=$TAG\" >> OUT\nexit 3\n");
    }
    // The stream is a temporary, closed at the end of its statement; a script still open for
    // writing could not be executed. owner_all supplies the execute permission.
    void script(const std::string& name, const std::string& body) {
        const auto path = dir.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    host::dos::HostDos make_dos(Environment environment) {
        host::dos::DosOptions options;
        options.drives = {{'C', dir.path()}};
        options.current_directory = dir.path();
        options.environment = std::move(environment);
        return host::dos::HostDos(options);
    }
    // Reads OUT at the root of drive C, so it sees a child's result only while the current
    // directory is that root.
    std::string output() const {
        const auto bytes = dir.read("OUT");
        return std::string(bytes.begin(), bytes.end());
    }
    test::TempDir dir;
};

TEST_F(DosProgramsTest, ProgramGetsItsCommandTailAndEnvironment) {
    auto dos = make_dos({{"MARBELON", "A220"}, {"PATH", "/usr/bin:/bin"}});
    uint8_t exit_code = 0;
    // The host names are lower case, so the lookup must ignore case. The tail becomes three
    // arguments: the double space adds no empty one, and the quotes join two words and are
    // dropped.
    ASSERT_EQ(dos.run_program("C:\\BIN\\SHOW.SH", "/B:16  \"two words\" x", exit_code),
              DosError::None);
    EXPECT_EQ(exit_code, 3);
    EXPECT_EQ(output(), "[/B:16]\n[two words]\n[x]\nMARBELON=A220 TAG=\n");

    // A set variable reaches the child; a per-call environment replaces the program's.
    dos.set_environment("TAG", "program");
    ASSERT_EQ(dos.run_program("BIN\\SHOW.SH", "", exit_code), DosError::None);
    EXPECT_EQ(output(), "MARBELON=A220 TAG=program\n");
    // Nothing is merged in: MARBELON comes out empty although the program's own environment still
    // has it.
    const Environment marked = {{"TAG", "child"}, {"PATH", "/usr/bin:/bin"}};
    ASSERT_EQ(dos.run_program("BIN\\SHOW.SH", "", &marked, exit_code), DosError::None);
    EXPECT_EQ(output(), "MARBELON= TAG=child\n");
    EXPECT_EQ(dos.get_environment("TAG"), "program");

    // BIN exists and only the file is missing; in the next call the directory itself is missing,
    // which gives a different error.
    EXPECT_EQ(dos.run_program("BIN\\NONE.SH", "", exit_code), DosError::FileNotFound);
    EXPECT_EQ(dos.run_program("NODIR\\NONE.SH", "", exit_code), DosError::PathNotFound);
    dir.write("bin/plain.txt", {'x'});
    EXPECT_EQ(dos.run_program("BIN\\PLAIN.TXT", "", exit_code), DosError::AccessDenied);
    EXPECT_EQ(dos.run_program("BIN", "", exit_code), DosError::AccessDenied);

    // The child starts in the program's current directory.
    ASSERT_EQ(dos.set_current_directory("BIN"), DosError::None);
    ASSERT_EQ(dos.run_program("SHOW.SH", "", exit_code), DosError::None);
    EXPECT_TRUE(dir.exists("bin/OUT"));
}

TEST_F(DosProgramsTest, CommandInterpreterIsComspecElseShellElseBinSh) {
    // An empty variable counts as unset, as the third case shows. A DOS path comes back as
    // written, not translated.
    const struct {
        Environment environment;
        const char* interpreter;
    } cases[] = {
        {{{"COMSPEC", "C:\\BIN\\SHELL.SH"}, {"SHELL", "/bin/bash"}}, "C:\\BIN\\SHELL.SH"},
        {{{"SHELL", "/bin/bash"}}, "/bin/bash"},
        {{{"COMSPEC", ""}, {"SHELL", ""}}, "/bin/sh"},
        {{}, "/bin/sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interpreter);
        EXPECT_EQ(make_dos(c.environment).command_interpreter(), c.interpreter);
    }
}

TEST_F(DosProgramsTest, CommandsRunThroughTheInterpreter) {
    // A DOS path in COMSPEC names the interpreter; it is called with -c and the command.
    script("bin/shell.sh", "echo \"$1 $2\" > OUT\nexit 5\n");
    auto dos = make_dos({{"COMSPEC", "C:\\BIN\\SHELL.SH"}});
    uint8_t exit_code = 0;
    ASSERT_EQ(dos.run_command("dir *.voc", exit_code), DosError::None);
    EXPECT_EQ(exit_code, 5);
    EXPECT_EQ(output(), "-c dir *.voc\n");
    // With no command the interpreter starts without arguments, for the user.
    ASSERT_EQ(dos.run_command("", exit_code), DosError::None);
    // Both $1 and $2 are empty, which leaves the space between them.
    EXPECT_EQ(output(), " \n");

    auto plain = make_dos({{"PATH", "/usr/bin:/bin"}, {"TAG", "seen"}});
    ASSERT_EQ(plain.run_command("echo \"$TAG\" > OUT; exit 4", exit_code), DosError::None);
    EXPECT_EQ(exit_code, 4);
    EXPECT_EQ(output(), "seen\n");

    // A COMSPEC that names no file is an error; falling back to /bin/sh would have let "exit 0"
    // succeed.
    auto broken = make_dos({{"COMSPEC", "C:\\NOSHELL.EXE"}});
    EXPECT_EQ(broken.run_command("exit 0", exit_code), DosError::FileNotFound);
}

}  // namespace
