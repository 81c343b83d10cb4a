#pragma once

// Running the built programs as child processes, for the tests and the
// benchmarks alike: no test framework, no temporary files. POSIX only.

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace process_runner
{

// How a child process ended.
struct ExitStatus
{
    int code = -1;  // its exit code; -1 unless it exited
    int signal = 0; // the signal that ended it; 0 unless a signal did

    bool exited() const { return code >= 0; }
};

// A program started as a child process, its standard output and error thrown
// away. Owns the child until wait() has reaped it: the destructor kills
// (SIGKILL) and reaps a child not yet waited for, so none is left behind.
class ChildProcess
{
public:
    // Starts `program` (a path) with `arguments`; hasStarted() tells whether
    // the fork succeeded. A program that cannot be executed exits with 127.
    ChildProcess (const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    [[nodiscard]] bool hasStarted() const { return pid > 0; }

    // Sends SIGKILL to a started child not yet waited for; harmless when it
    // has already ended.
    void kill();

    // Waits for the child to end. `usage`, when given, receives the resources
    // it used. A default ExitStatus when there is no child to wait for.
    [[nodiscard]] ExitStatus wait (struct rusage* usage = nullptr);

private:
    pid_t pid = -1;
};

// What a program run to its end wrote and how it ended.
struct Output
{
    ExitStatus status;
    std::string out, err; // its standard output and error, byte for byte
};

// Runs `program` with `arguments` to its end, in `workingDirectory` unless
// that is empty, capturing both its streams. A program that cannot be
// executed, or a working directory that cannot be entered, gives exit code
// 127; a failed fork gives a default ExitStatus.
[[nodiscard]] Output run (const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& workingDirectory = {});

} // namespace process_runner
