/*
 * Decides which accounts can change where a path leads, by walking it from the root one component
 * at a time over open folder descriptors. Each step of follow() calls Control::addWriters with the
 * owner, group and mode of the folder a name is looked up in, and membersOf supplies and caches
 * each group's accounts. walk() and walkFurther() feed components to follow(), while openByPath()
 * only opens a folder. actor() then reduces the gathered Control and the passed folders' modes to
 * one account, root or a refusal.
 */
#include "PathControl.h"
#include "Identity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <map>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KXSystem
{

namespace
{
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    constexpr int maximumLinks = 40;

    // The accounts that belong to the group `gid`: those the group lists and
    // those whose own group it is. Looked up once a group.
    const std::set<uid_t>& membersOf (gid_t gid)
    {
        // Filled on the first lookup of each group and never refreshed, so later changes to the
        // account database are not seen in this process.
        static std::map<gid_t, std::set<uid_t>> known;
        const auto found = known.find (gid);

        if (found != known.end())
            return found->second;

        std::set<uid_t> members;

        if (const auto* group = ::getgrgid (gid))
        {
            std::vector<std::string> names;

            for (auto** name = group->gr_mem; name != nullptr && *name != nullptr; ++name)
                names.emplace_back (*name);

            for (const auto& name : names)
                if (const auto* account = ::getpwnam (name.c_str()))
                    members.insert (account->pw_uid);
        }

        ::setpwent();

        // A group entry lists only supplementary members, so accounts whose own group is `gid` are
        // found by scanning every account.
        while (const auto* account = ::getpwent())
            if (account->pw_gid == gid)
                members.insert (account->pw_uid);

        ::endpwent();
        // Root is left out, as in every Control.
        members.erase (0);
        return known.emplace (gid, std::move (members)).first->second;
    }

    // The components of `path`, without empty ones and ".".
    std::deque<std::string> componentsOf (const std::string& path)
    {
        std::deque<std::string> components;
        size_t start = 0;

        // Example: "/a//b/./c/" gives a, b, c; ".." is kept for follow() to handle, and an empty
        // path gives no components.
        while (start <= path.size())
        {
            const auto end = std::min (path.find ('/', start), path.size());
            auto part = path.substr (start, end - start);

            if (! part.empty() && part != ".")
                components.push_back (std::move (part));

            start = end + 1;
        }

        return components;
    }

    bool readLink (int folder, const std::string& name, std::string& text)
    {
        std::vector<char> buffer (256);

        // readlinkat neither terminates the text nor reports its full length, so a result that
        // fills the buffer may be cut short and is retried with twice the room, up to 131072
        // bytes.
        for (;;)
        {
            const auto got = ::readlinkat (folder, name.c_str(), buffer.data(), buffer.size());

            if (got < 0)
                return false;

            if ((size_t) got < buffer.size())
            {
                text.assign (buffer.data(), (size_t) got);
                return true;
            }

            if (buffer.size() > 65536)
                return false;

            buffer.resize (buffer.size() * 2);
        }
    }
}

void Control::addWriters (uid_t owner, gid_t group, mode_t mode)
{
    // The owner counts whatever the mode says, since an owner can change the mode.
    if (owner != 0)
        accounts.insert (owner);

    if ((mode & S_IWGRP) != 0)
    {
        const auto& members = membersOf (group);
        accounts.insert (members.begin(), members.end());
    }

    if ((mode & S_IWOTH) != 0)
        everyone = true;
}

//==============================================================================
ControlledPath ControlledPath::walk (const std::string& path, const Control& inherited)
{
    ControlledPath walked;
    walked.pathControl = inherited;

    // A relative or empty path leaves the folder invalid, so wasWalked() is false.
    if (path.empty() || path[0] != '/')
        return walked;

    walked.folder = openFolder ("/");
    struct stat st {};

    if (! walked.folder.isValid() || ::fstat (walked.folder.get(), &st) != 0)
    {
        walked.folder.reset (-1);
        return walked;
    }

    walked.owner = st.st_uid;
    walked.group = st.st_gid;
    walked.resolved = "/";
    // Every lookup starts at "/", so its writers count before any component.
    walked.pathControl.addWriters (st.st_uid, st.st_gid, st.st_mode);

    auto components = componentsOf (path);
    walked.follow ({ components.begin(), components.end() });
    return walked;
}

ControlledPath ControlledPath::reach (const std::string& path, const Control& inherited)
{
    return ::geteuid() == 0 ? walk (path, inherited) : openByPath (path);
}

ControlledPath ControlledPath::openByPath (const std::string& path)
{
    ControlledPath reached;
    // No control is gathered: actor() gives a path reached this way the process's own effective
    // ids.
    reached.walked = false;

    if (path.empty() || path[0] != '/')
        return reached;

    // The longest leading part of the path that opens as a folder.
    auto components = componentsOf (path);
    std::vector<std::string> rest;

    // Components move from the end onto the front of `rest` until a prefix opens: for
    // "/srv/a/new/f" with only /srv/a present, "/srv/a" opens with rest new, f.
    for (;;)
    {
        std::string prefix;

        for (const auto& c : components)
            prefix += "/" + c;

        reached.folder = openFolder (prefix.empty() ? "/" : prefix);

        if (reached.folder.isValid())
        {
            char real[PATH_MAX];
            reached.resolved = ::realpath (prefix.empty() ? "/" : prefix.c_str(), real) != nullptr ? std::string (real) : prefix;
            break;
        }

        if (components.empty())
            return reached;

        rest.insert (rest.begin(), components.back());
        components.pop_back();
    }

    // One remaining name that exists is a leaf; any other remainder counts as missing.
    if (rest.size() == 1 && entryKind (reached.folder.get(), rest.front()) != EntryKind::missing)
        reached.leafName = rest.front();
    else
        reached.missingNames = rest;

    struct stat st {};

    if (::fstat (reached.folder.get(), &st) == 0)
    {
        reached.owner = st.st_uid;
        reached.group = st.st_gid;
    }

    return reached;
}

ControlledPath ControlledPath::walkFurther (const std::string& path) const
{
    ControlledPath further;
    further.pathControl = pathControl;
    further.owner = owner;
    further.group = group;
    further.linksFollowed = linksFollowed;
    further.resolved = resolved;
    further.walked = walked;
    further.passed = passed;

    // Nothing is walked after a leaf, for an absolute path, or from a failed walk; the returned
    // copy then has no folder.
    if (! wasWalked() || ! leafName.empty() || (! path.empty() && path[0] == '/'))
        return further;

    if (! walked)
        return openByPath (resolved + "/" + path);

    // The duplicate lets this walk keep its own descriptor while the new one moves on.
    further.folder = folder.duplicate();

    if (further.folder.isValid())
    {
        auto components = componentsOf (path);
        further.follow ({ components.begin(), components.end() });
    }

    return further;
}

void ControlledPath::follow (std::vector<std::string> list)
{
    std::deque<std::string> pending (list.begin(), list.end());
    struct stat here {};

    if (::fstat (folder.get(), &here) != 0)
    {
        folder.reset (-1);
        return;
    }

    const auto refuse = [this] { folder.reset (-1); };

    while (! pending.empty())
    {
        const auto name = std::move (pending.front());
        pending.pop_front();
        struct stat entry {};
        // Recorded before the lookup, so a folder counts for actor()'s search check even when the
        // name is then missing.
        passed.push_back ({ here.st_uid, here.st_gid, here.st_mode });

        if (name == "..")
        {
            // Whoever may write the folder above could have moved this one.
            Descriptor up (::openat (folder.get(), "..", folderFlags));

            if (! up.isValid() || ::fstat (up.get(), &entry) != 0)
                return refuse();

            pathControl.addWriters (entry.st_uid, entry.st_gid, entry.st_mode);
            folder = std::move (up);
            here = entry;
            // "/a/b" becomes "/a"; "/a" becomes "/" through the max with 1; "/" stays "/".
            resolved.resize (std::max<size_t> (1, resolved.rfind ('/')));
            continue;
        }

        if (::fstatat (folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        {
            // Any error other than a missing name ends the walk.
            if (errno != ENOENT)
                return refuse();

            // Whoever may create names here decides what this one will be.
            pathControl.addWriters (here.st_uid, here.st_gid, here.st_mode);
            missingNames.assign (1, name);
            missingNames.insert (missingNames.end(), pending.begin(), pending.end());
            break;
        }

        if ((here.st_mode & S_ISVTX) != 0)
        {
            // Sticky: only the folder's owner and the entry's own may change it.
            pathControl.addWriters (here.st_uid, here.st_gid, here.st_mode & ~(mode_t) (S_IWGRP | S_IWOTH));
            // Mode 0 adds only the entry's owner, not its group's members nor everyone.
            pathControl.addWriters (entry.st_uid, entry.st_gid, 0);
        }
        else
        {
            pathControl.addWriters (here.st_uid, here.st_gid, here.st_mode);
        }

        if (S_ISLNK (entry.st_mode))
        {
            std::string text;

            // The count runs across the whole walk and walkFurther(), so a loop of links is
            // refused at its 41st link.
            if (++linksFollowed > maximumLinks || ! readLink (folder.get(), name, text) || text.empty())
                return refuse();

            auto inside = componentsOf (text);
            // The link's components go in front of the rest, in order; a relative link resolves
            // from the current folder, which stays.
            pending.insert (pending.begin(), inside.begin(), inside.end());

            if (text[0] == '/')
            {
                // resolved restarts at "/"; the root's writers are added by the next lookup or by
                // the end of the walk.
                folder = openFolder ("/");

                if (! folder.isValid() || ::fstat (folder.get(), &here) != 0)
                    return refuse();

                resolved = "/";
            }

            continue;
        }

        if (S_ISDIR (entry.st_mode))
        {
            Descriptor child (::openat (folder.get(), name.c_str(), folderFlags | O_NOFOLLOW));
            struct stat opened {};

            // The name must still be the folder examined a moment ago.
            if (! child.isValid() || ::fstat (child.get(), &opened) != 0
                || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino)
                return refuse();

            folder = std::move (child);
            here = opened;
            resolved.append (resolved == "/" ? "" : "/").append (name);
            continue;
        }

        // A file, pipe or device: only as the last component.
        if (! pending.empty())
            return refuse();

        // pending is empty here, so the loop ends with `here` still the folder holding the leaf.
        leafName = name;
    }

    // The work folder is recorded once more, and its writers are added with the full mode even
    // when sticky, because the sticky bit does not guard names not yet there.
    owner = here.st_uid;
    group = here.st_gid;
    passed.push_back ({ here.st_uid, here.st_gid, here.st_mode });
    pathControl.addWriters (here.st_uid, here.st_gid, here.st_mode);
}

bool ControlledPath::actor (uid_t& uid, gid_t& gid) const
{
    if (wasWalked() && ! walked)
    {
        uid = ::geteuid();
        gid = ::getegid();
        return true;
    }

    if (! wasWalked() || pathControl.everyone || pathControl.accounts.size() > 1)
        return false;

    // Only root controls the path, and root acts only when it owns the work folder.
    if (pathControl.accounts.empty())
    {
        uid = 0;
        gid = 0;
        return owner == 0;
    }

    uid = *pathControl.accounts.begin();
    gid = group;

    // An account that does not own the work folder reached it through someone else's, and is
    // refused.
    if (owner != uid)
        return false;

    const auto groups = groupsOf (uid, gid);

    for (const auto& folderPassed : passed)
    {
        const bool isMember = std::find (groups.begin(), groups.end(), folderPassed.group) != groups.end();
        // The class is chosen owner first, then group, then others, so an owner whose search bit
        // is off is refused even when others may search. E.g. a root folder 0750 whose group the
        // account is not in gives S_IXOTH, off: refused.
        const mode_t bit = folderPassed.owner == uid ? S_IXUSR : isMember ? S_IXGRP : S_IXOTH;

        if ((folderPassed.mode & bit) == 0)
            return false;
    }

    return true;
}

bool ControlledPath::isActor (uid_t uid) const
{
    uid_t who = 0;
    gid_t whose = 0;
    return actor (who, whose) && who == uid;
}

} // namespace KXSystem
