#pragma once

// The unprivileged account (user and group 65534) that runs stand in for an
// ordinary user when the tests run as root, which may write any file whatever
// its mode: running a program as it, and making a forked child it for good.

#include <sys/types.h>

#include <string>
#include <vector>

namespace unprivileged_account
{

constexpr uid_t uid = 65534;
constexpr gid_t gid = 65534;

// A program and its arguments, for process_runner.
struct Command
{
    std::string program;
    std::vector<std::string> arguments;
};

// `program` with `arguments` as the account when this process is root
// (through setpriv, without supplementary groups), unchanged otherwise: either
// way the run has only an ordinary user's rights.
[[nodiscard]] Command command (const std::string& program, const std::vector<std::string>& arguments);

// Makes the calling process the account for good: no supplementary groups,
// then its group, then its user. False when a step failed, the process then
// partly changed (end it). For a child that a root process forked.
[[nodiscard]] bool become();

} // namespace unprivileged_account
