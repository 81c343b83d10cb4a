#pragma once

// Running a tool's work as an account, in a process of its own, watched by a
// parent that keeps root's rights. The parent only decides who acts, does
// what needs root, relays the worker's output and ends a worker that
// misbehaves; the worker switches to the account for good before the work
// begins, so that nothing it reads can give root back.

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>

namespace KXSystem
{

// What a worker reports once its work is done.
struct WorkerReport
{
    int status = -1;        // the tool's exit status
    bool request = false;   // a step the work asks the parent to take after it (the tool says which)
};

// How long a worker may take: a stopped worker is given this long to go on
// before it is ended, and no run may take longer than the whole limit.
struct WorkerLimits
{
    int stoppedSeconds = 10;
    int wholeRunSeconds = 300;
};

// Runs `work` in a child process that first acts as the account `uid` (with
// its groups and `gid` when it has no entry) for good: real, effective and
// saved ids, with a check that root cannot be regained. What the work writes
// to the stream it is given reaches `out` in order, and its report reaches
// `report`. The parent waits for the worker, ends it (SIGKILL) when it stays
// stopped, or runs, past `limits`, and never waits on it without a bound.
//
// How a worker's run ended.
enum class WorkerOutcome
{
    reported,   // the worker reported and ended normally
    notStarted, // no worker could be started (fork failed): nothing was done
    failed      // the switch failed, or the worker ended without reporting (killed, crashed,
                // or ended by the parent): the caller fails the run
};

// Output the worker wrote is relayed with its report only.
[[nodiscard]] WorkerOutcome runInWorker (uid_t uid, gid_t gid, const std::function<WorkerReport (std::ostream&)>& work,
                                std::ostream& out, WorkerReport& report, const WorkerLimits& limits = {});

} // namespace KXSystem
