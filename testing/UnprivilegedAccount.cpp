/*
 * Drops root to the fixed account in one of two ways: by wrapping a command in setpriv, or by
 * changing the calling process's own ids.
 */
#include "UnprivilegedAccount.h"

#include <grp.h>
#include <unistd.h>

namespace unprivileged_account
{

Command command (const std::string& program, const std::vector<std::string>& arguments)
{
    // Not running as root: the command already runs with ordinary rights.
    if (geteuid() != 0)
        return { program, arguments };

    Command asAccount { "/usr/bin/setpriv",
                        { "--reuid=" + std::to_string (uid), "--regid=" + std::to_string (gid), "--clear-groups", program } };
    asAccount.arguments.insert (asAccount.arguments.end(), arguments.begin(), arguments.end());
    return asAccount;
}

bool become()
{
    // Groups and gid must change while the process is still root, because after setuid it could no
    // longer change them; the && chain stops at the first failure.
    return setgroups (0, nullptr) == 0 && setgid (gid) == 0 && setuid (uid) == 0;
}

} // namespace unprivileged_account
