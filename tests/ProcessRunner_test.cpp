// The process runner the end-to-end and kill tests share: exact bytes of both
// streams however large, the exit code, the ending signal, and the status of
// a program that cannot be run.

#include "ProcessRunner.h"
#include "TestSupport.h"

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

using process_runner::ChildProcess;

namespace
{
const std::string shell = "/bin/sh";
}

TEST (ProcessRunner, RunGivesBothStreamsByteForByteAndTheExitCode)
{
    struct Case
    {
        const char* name;
        std::string script;
        std::string out, err;
        int code;
    };

    // 300000 bytes on each stream is more than a pipe holds, so the runner
    // must read both while the program writes.
    const std::string big (300000, 'x');
    const Case cases[] = {
        { "nothing", "exit 0", "", "", 0 },
        { "output only", "printf 'a\\nb'", "a\nb", "", 0 },
        { "error only with a status", "printf 'oops\\n' >&2; exit 3", "", "oops\n", 3 },
        { "NUL and high bytes", "printf 'a\\000b\\377'", std::string ("a\0b\xff", 4), "", 0 },
        { "both streams beyond a pipe's size",
          "head -c 300000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero | tr '\\0' x >&2; exit 7", big, big, 7 },
    };

    for (const auto& c : cases)
    {
        const auto output = process_runner::run (shell, { "-c", c.script });
        EXPECT_EQ (c.code, output.status.code) << c.name;
        EXPECT_EQ (0, output.status.signal) << c.name;
        EXPECT_TRUE (output.out == c.out) << c.name << ": " << output.out.size() << " bytes";
        EXPECT_TRUE (output.err == c.err) << c.name << ": " << output.err.size() << " bytes";
    }
}

TEST (ProcessRunner, RunStartsInTheWorkingDirectoryAndGives127WhenItCannot)
{
    testing_support::TemporaryFolder folder;
    const auto path = folder.getFile().getFullPathName().toStdString();

    const auto inFolder = process_runner::run (shell, { "-c", "pwd -P" }, path);
    EXPECT_EQ (0, inFolder.status.code);
    EXPECT_EQ (std::filesystem::canonical (path).string() + "\n", inFolder.out);

    EXPECT_EQ (127, process_runner::run (shell, { "-c", "exit 0" }, folder.path ("missing")).status.code);
    EXPECT_EQ (127, process_runner::run (folder.path ("no-program"), {}).status.code);
}

TEST (ProcessRunner, ChildProcessEndsByItsExitOrByTheKill)
{
    ChildProcess exiting (shell, { "-c", "exit 5" });
    ASSERT_TRUE (exiting.hasStarted());
    const auto exited = exiting.wait();
    EXPECT_TRUE (exited.exited());
    EXPECT_EQ (5, exited.code);
    EXPECT_EQ (0, exited.signal);

    // A second wait has no child left to wait for.
    EXPECT_FALSE (exiting.wait().exited());

    ChildProcess sleeping (shell, { "-c", "sleep 60" });
    ASSERT_TRUE (sleeping.hasStarted());
    sleeping.kill();
    const auto killed = sleeping.wait();
    EXPECT_FALSE (killed.exited());
    EXPECT_EQ (SIGKILL, killed.signal);
}
