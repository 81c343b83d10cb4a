#include "Identity.h"

#include <cstdlib>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace KXSystem
{

namespace
{
    // The ids and groups one account acts with.
    struct Credentials
    {
        uid_t uid = 0;
        gid_t gid = 0;
        std::vector<gid_t> groups;
    };

    std::vector<gid_t> currentGroups()
    {
        const int count = ::getgroups (0, nullptr);
        std::vector<gid_t> groups ((size_t) (count > 0 ? count : 0));

        if (count > 0 && ::getgroups (count, groups.data()) != count)
            groups.clear();

        return groups;
    }

    // Root's own credentials, as the process had them before its first switch.
    const Credentials& rootCredentials()
    {
        static const Credentials root { 0, ::getegid(), currentGroups() };
        return root;
    }

    // The groups of the account `name` whose own group is `gid`; false when
    // they cannot be listed. macOS declares the list as int.
    bool groupListOf (const char* name, gid_t gid, std::vector<gid_t>& groups)
    {
       #ifdef __APPLE__
        using Listed = int;
       #else
        using Listed = gid_t;
       #endif
        int count = 64;

        for (int attempt = 0; attempt < 4; ++attempt)
        {
            std::vector<Listed> listed ((size_t) count);

            if (::getgrouplist (name, (Listed) gid, listed.data(), &count) >= 0)
            {
                groups.assign (listed.begin(), listed.begin() + count);
                return true;
            }
        }

        return false;
    }

    // The credentials of the account `uid`; one without an entry in the
    // account database gets `gid` alone.
    Credentials credentialsOf (uid_t uid, gid_t gid)
    {
        if (uid == 0)
            return rootCredentials();

        Credentials who { uid, gid, {} };

        if (const auto* account = ::getpwuid (uid))
        {
            who.gid = account->pw_gid;

            if (groupListOf (account->pw_name, account->pw_gid, who.groups))
                return who;
        }

        who.groups.assign (1, who.gid);
        return who;
    }

    // From effective root: takes on `who`'s groups, group id and user id,
    // for good or in the effective ids only.
    bool switchTo (const Credentials& who, Switch how)
    {
        if (::setgroups ((int) who.groups.size(), who.groups.data()) != 0)
            return false;

        if (how == Switch::forGood)
            return ::setgid (who.gid) == 0 && ::setuid (who.uid) == 0
                && ::getuid() == who.uid && ::geteuid() == who.uid
                && ::setuid (0) != 0;

        if (who.uid == 0)
            return ::setegid (who.gid) == 0;

        return ::setegid (who.gid) == 0 && ::seteuid (who.uid) == 0;
    }
}

std::vector<gid_t> groupsOf (uid_t uid, gid_t gid)
{
    return credentialsOf (uid, gid).groups;
}

bool isActingAsRoot()
{
    return ::geteuid() == 0;
}

bool actAs (uid_t uid, gid_t gid, Switch how)
{
    if (::geteuid() != 0)
        return true;

    (void) rootCredentials();

    if (uid == 0)
        return true;

    return switchTo (credentialsOf (uid, gid), how);
}

struct ScopedIdentity::Saved
{
    Credentials before;
};

ScopedIdentity::ScopedIdentity (uid_t uid, gid_t gid)
{
    // Only a process that keeps root as its real user id can act as another
    // account and come back.
    if (::getuid() != 0)
    {
        active = true;
        return;
    }

    Credentials before { ::geteuid(), ::getegid(), currentGroups() };

    if (::seteuid (0) != 0)
        return;

    saved.reset (new Saved { std::move (before) });
    active = switchTo (credentialsOf (uid, gid), Switch::untilRestored);
}

ScopedIdentity::~ScopedIdentity()
{
    if (saved == nullptr)
        return;

    const auto& before = saved->before;

    const bool restored = ::seteuid (0) == 0
                       && ::setgroups ((int) before.groups.size(), before.groups.data()) == 0
                       && ::setegid (before.gid) == 0
                       && ::seteuid (before.uid) == 0;

    // Going on with other rights than the run was meant to have is worse than
    // stopping here.
    if (! restored)
        std::_Exit (EXIT_FAILURE);
}

} // namespace KXSystem
