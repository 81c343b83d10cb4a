/*
 * Runs caller-supplied work in a forked child that first switches for good to an account, and
 * returns the work's report and output to the parent over one pipe. The child writes the work's
 * output into a string stream and then sends a single message: a 4-byte status, one request byte,
 * a 4-byte output length (both integers least significant byte first), then the output itself. The
 * parent reads the pipe while polling the child's state with waitpid. It sends SIGKILL once the
 * child stays stopped or runs past the limits, and drains the pipe once the child has ended. The
 * report and output count only when the child exited with EXIT_SUCCESS and its bytes decode into
 * exactly one whole message, so encode and decode must keep the same 9-byte header layout.
 */
#include "Worker.h"
#include "Descriptor.h"
#include "Identity.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KXSystem
{

namespace
{
    // The worker's one message: its status, its request, then its output.
    std::string encode (const WorkerReport& report, const std::string& output)
    {
        // Header layout: status in bytes 0–3, the request flag in byte 4, the output length in
        // bytes 5–8; for example, status 2 becomes bytes 02 00 00 00.
        std::string message (9, '\0');
        // A negative status travels as its two's-complement bits, and decode's cast back to int
        // restores it.
        const auto status = (std::uint32_t) report.status;

        for (int i = 0; i < 4; ++i)
            message[(size_t) i] = (char) ((status >> (8 * i)) & 0xff);

        message[4] = report.request ? 1 : 0;
        const auto length = (std::uint32_t) output.size();

        for (int i = 0; i < 4; ++i)
            message[(size_t) (5 + i)] = (char) ((length >> (8 * i)) & 0xff);

        return message + output;
    }

    // True when `bytes` holds a whole message; fills `report` and `output`.
    bool decode (const std::string& bytes, WorkerReport& report, std::string& output)
    {
        if (bytes.size() < 9)
            return false;

        std::uint32_t status = 0, length = 0;

        // Walking from byte 3 down to 0 shifts the most significant byte in first, which rebuilds
        // each little-endian value; for example, length bytes 05 00 00 00 give 5.
        for (int i = 3; i >= 0; --i)
        {
            status = (status << 8) | (unsigned char) bytes[(size_t) i];
            length = (length << 8) | (unsigned char) bytes[(size_t) (5 + i)];
        }

        // Exact equality is required, so a message cut short and bytes beyond the one message both
        // count as no report.
        if (bytes.size() != 9 + (size_t) length)
            return false;

        report.status = (int) status;
        report.request = bytes[4] != 0;
        output = bytes.substr (9);
        return true;
    }

    // Runs only in the forked child and never returns; its exit status tells the parent whether
    // the whole message was written.
    [[noreturn]] void runWorker (int channel, uid_t uid, gid_t gid,
                                 const std::function<WorkerReport (std::ostream&)>& work)
    {
        // The work is never run when the switch fails; the parent then sees EXIT_FAILURE and
        // reports failed.
        if (! actAs (uid, gid, Switch::forGood))
            ::_exit (EXIT_FAILURE);

        std::ostringstream output;
        // The whole output is held in memory and sent only after the work returns, so the parent
        // receives nothing while the work runs.
        const auto report = work (output);
        const auto message = encode (report, output.str());
        ::_exit (writeAll (channel, message.data(), message.size()) ? EXIT_SUCCESS : EXIT_FAILURE);
    }

    using Clock = std::chrono::steady_clock;

    // Reads the worker's message from `channel` while watching `worker`;
    // ends it when it stays stopped or runs past the limits. Returns how the
    // worker ended, as waitpid() tells.
    int watch (pid_t worker, int channel, std::string& received, const WorkerLimits& limits)
    {
        const auto started = Clock::now();
        auto stoppedAt = Clock::time_point();
        // `open` turns false at end-of-file or on a read error, after which the loop only sleeps
        // and checks the child; `killed` makes SIGKILL go out at most once.
        bool stopped = false, open = true, killed = false;
        int status = 0;

        for (;;)
        {
            if (open)
            {
                struct pollfd wanted { channel, POLLIN, 0 };

                // The 100 ms timeout bounds each pass, so the child's state and the limits are
                // checked even when nothing arrives.
                if (::poll (&wanted, 1, 100) > 0)
                {
                    char chunk[65536];
                    const auto got = ::read (channel, chunk, sizeof (chunk));

                    // A read of 0 means every write end is closed; EINTR keeps the pipe open so
                    // the next pass retries.
                    if (got > 0)
                        received.append (chunk, (size_t) got);
                    else if (got == 0 || errno != EINTR)
                        open = false;
                }
            }
            else
            {
                ::usleep (20000);
            }

            // WNOHANG keeps this a check instead of a wait; WUNTRACED and WCONTINUED report stops
            // and resumes so the stopped timer can start and reset.
            const pid_t changed = ::waitpid (worker, &status, WNOHANG | WUNTRACED | WCONTINUED);

            if (changed == worker)
            {
                if (WIFEXITED (status) || WIFSIGNALED (status))
                {
                    // What the worker wrote before it ended is still in the pipe.
                    for (char chunk[65536];;)
                    {
                        const auto got = ::read (channel, chunk, sizeof (chunk));

                        // Ends the drain at end-of-file or on a real error, and retries on EINTR.
                        if (got <= 0 && ! (got < 0 && errno == EINTR))
                            break;

                        if (got > 0)
                            received.append (chunk, (size_t) got);
                    }

                    return status;
                }

                // Repeated stop reports do not restart the timer; only the first stop since the
                // last resume sets stoppedAt.
                if (WIFSTOPPED (status) && ! stopped)
                {
                    stopped = true;
                    stoppedAt = Clock::now();
                }
                else if (WIFCONTINUED (status))
                {
                    stopped = false;
                }
            }

            const auto now = Clock::now();
            // With stoppedSeconds 10, a worker that stops at 5 s is killed on the first pass after
            // 15 s.
            const bool stoppedTooLong = stopped && now - stoppedAt > std::chrono::seconds (limits.stoppedSeconds);
            const bool ranTooLong = now - started > std::chrono::seconds (limits.wholeRunSeconds);

            // After the kill the loop keeps going until waitpid reports the end, so the child is
            // reaped before watch returns.
            if (! killed && (stoppedTooLong || ranTooLong))
            {
                (void) ::kill (worker, SIGKILL);
                killed = true;
            }
        }
    }
}

WorkerOutcome runInWorker (uid_t uid, gid_t gid, const std::function<WorkerReport (std::ostream&)>& work,
                  std::ostream& out, WorkerReport& report, const WorkerLimits& limits)
{
    int ends[2] = { -1, -1 };

    // A pipe that cannot be made is reported the same way as a failed fork.
    if (::pipe (ends) != 0)
        return WorkerOutcome::notStarted;

    Descriptor reading (ends[0]), writing (ends[1]);
    (void) ::fcntl (reading.get(), F_SETFD, FD_CLOEXEC);
    (void) ::fcntl (writing.get(), F_SETFD, FD_CLOEXEC);
    // Text already pending in `out` is written before the fork, so the child's copy of the stream
    // holds nothing pending.
    out.flush();

    const pid_t worker = ::fork();

    if (worker < 0)
        return WorkerOutcome::notStarted;

    if (worker == 0)
    {
        // The child keeps only the write end; runWorker never returns here.
        reading.reset (-1);
        runWorker (writing.get(), uid, gid, work);
    }

    // The parent must drop its write end; otherwise end-of-file never arrives and the drain after
    // the worker ends would block.
    writing.reset (-1);
    std::string received;
    const int status = watch (worker, reading.get(), received, limits);
    std::string output;

    // decode fills `report` only on success, so in every failed case the caller's report is left
    // as it was.
    if (! WIFEXITED (status) || WEXITSTATUS (status) != EXIT_SUCCESS || ! decode (received, report, output))
        return WorkerOutcome::failed;

    out << output;
    return WorkerOutcome::reported;
}

} // namespace KXSystem
