#include "ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace process_runner
{

namespace
{
    // Forks a child running `program` with `arguments`, its standard output
    // on `outFd` and its standard error on `errFd` (-1: /dev/null), in
    // `workingDirectory` unless that is empty. The child's pid; -1 when the
    // fork failed. Between fork and exec the child makes only
    // async-signal-safe calls.
    pid_t spawn (const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, int outFd, int errFd)
    {
        std::vector<char*> argv { const_cast<char*> (program.c_str()) };

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);
        const pid_t pid = fork();

        if (pid != 0)
            return pid;

        const int null = outFd < 0 || errFd < 0 ? open ("/dev/null", O_WRONLY) : -1;
        dup2 (outFd < 0 ? null : outFd, STDOUT_FILENO);
        dup2 (errFd < 0 ? null : errFd, STDERR_FILENO);

        if (! workingDirectory.empty() && chdir (workingDirectory.c_str()) != 0)
            _exit (127);

        execv (program.c_str(), argv.data());
        _exit (127);
    }

    // Reaps `pid`; a default ExitStatus when it cannot be waited for.
    ExitStatus reap (pid_t pid, struct rusage* usage)
    {
        int status = 0;
        pid_t reaped = -1;

        do
            reaped = wait4 (pid, &status, 0, usage);
        while (reaped < 0 && errno == EINTR);

        ExitStatus result;

        if (reaped != pid)
            return result;

        if (WIFEXITED (status))
            result.code = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            result.signal = WTERMSIG (status);

        return result;
    }

    // Reads both descriptors to their end (or to a read error), appending
    // what each gives to its string. Reading both at once keeps a child that
    // fills one pipe from blocking while the other is read.
    void readBoth (int outFd, int errFd, std::string& out, std::string& err)
    {
        pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
        std::string* const sinks[2] = { &out, &err };
        int stillOpen = 2;
        char buffer[1 << 16];

        while (stillOpen > 0)
        {
            if (poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            for (int i = 0; i < 2; ++i)
            {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;

                const ssize_t n = read (fds[i].fd, buffer, sizeof (buffer));

                if (n > 0)
                    sinks[i]->append (buffer, (size_t) n);
                else if (n == 0 || errno != EINTR)
                {
                    fds[i].fd = -1; // poll skips negative descriptors
                    --stillOpen;
                }
            }
        }
    }
} // namespace

ChildProcess::ChildProcess (const std::string& program, const std::vector<std::string>& arguments)
    : pid (spawn (program, arguments, {}, -1, -1))
{
}

ChildProcess::~ChildProcess()
{
    kill();
    (void) wait();
}

void ChildProcess::kill()
{
    if (pid > 0)
        ::kill (pid, SIGKILL);
}

ExitStatus ChildProcess::wait (struct rusage* usage)
{
    if (pid <= 0)
        return {};

    const auto status = reap (pid, usage);
    pid = -1;
    return status;
}

Output run (const std::string& program, const std::vector<std::string>& arguments,
            const std::string& workingDirectory)
{
    Output output;
    int outPipe[2] = { -1, -1 }, errPipe[2] = { -1, -1 };

    if (pipe2 (outPipe, O_CLOEXEC) != 0)
        return output;

    if (pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        close (outPipe[0]);
        close (outPipe[1]);
        return output;
    }

    const pid_t pid = spawn (program, arguments, workingDirectory, outPipe[1], errPipe[1]);
    close (outPipe[1]);
    close (errPipe[1]);

    if (pid > 0)
        readBoth (outPipe[0], errPipe[0], output.out, output.err);

    // Closed before the wait, so that a child still writing after a failed
    // read ends on a broken pipe instead of blocking.
    close (outPipe[0]);
    close (errPipe[0]);

    if (pid > 0)
        output.status = reap (pid, nullptr);

    return output;
}

} // namespace process_runner
