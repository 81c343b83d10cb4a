#include "KXFileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace KXFileSystem
{

namespace
{
    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // An owned file descriptor, closed when the object goes; -1 when empty.
    class Descriptor
    {
    public:
        Descriptor() = default;
        explicit Descriptor (int fd) : value (fd) {}
        Descriptor (Descriptor&& other) noexcept : value (other.release()) {}
        Descriptor& operator= (Descriptor&& other) noexcept { reset (other.release()); return *this; }
        ~Descriptor() { reset (-1); }

        Descriptor (const Descriptor&) = delete;
        Descriptor& operator= (const Descriptor&) = delete;

        int get() const { return value; }
        bool isValid() const { return value >= 0; }
        int release() { const int v = value; value = -1; return v; }

        void reset (int fd)
        {
            if (value >= 0)
                (void) ::close (value);

            value = fd;
        }

    private:
        int value = -1;
    };

    constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

    //==============================================================================
    // Identity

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
        std::vector<gid_t> groups ((size_t) juce::jmax (count, 0));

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

    // The account owning the folder `folder` (the last component not
    // followed), with its groups; false when the folder cannot be examined.
    // An owner without a password entry gets the folder's group and no others.
    bool ownerOf (const juce::File& folder, Credentials& owner)
    {
        struct stat st {};

        if (::lstat (pathOf (folder).c_str(), &st) != 0)
            return false;

        if (st.st_uid == 0)
        {
            owner = rootCredentials();
            return true;
        }

        owner = Credentials { st.st_uid, st.st_gid, {} };

        if (const auto* account = ::getpwuid (st.st_uid))
        {
            owner.gid = account->pw_gid;
            int count = 64;

            for (int attempt = 0; attempt < 4; ++attempt)
            {
                owner.groups.resize ((size_t) count);

                if (::getgrouplist (account->pw_name, account->pw_gid, owner.groups.data(), &count) >= 0)
                {
                    owner.groups.resize ((size_t) count);
                    return true;
                }
            }

            owner.groups.clear();
        }

        owner.groups.push_back (owner.gid);
        return true;
    }

    // From effective root: takes on `who`'s groups, group id and user id,
    // for good or in the effective ids only.
    bool switchTo (const Credentials& who, Switch how)
    {
        if (::setgroups (who.groups.size(), who.groups.data()) != 0)
            return false;

        if (how == Switch::forGood)
            return ::setgid (who.gid) == 0 && ::setuid (who.uid) == 0
                && ::getuid() == who.uid && ::geteuid() == who.uid;

        return ::setegid (who.gid) == 0 && ::seteuid (who.uid) == 0;
    }
}

bool actAsOwnerOf (const juce::File& folder, Switch how)
{
    if (::geteuid() != 0)
        return true;

    (void) rootCredentials();
    Credentials owner;

    if (! ownerOf (folder, owner) || owner.uid == 0)
        return true;

    return switchTo (owner, how);
}

struct ScopedOwnerIdentity::Saved
{
    Credentials before;
};

ScopedOwnerIdentity::ScopedOwnerIdentity (const juce::File& folder)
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

    Credentials owner;

    if (! ownerOf (folder, owner))
        owner = saved->before;

    active = owner.uid == 0 ? (::setgroups (owner.groups.size(), owner.groups.data()) == 0 && ::setegid (owner.gid) == 0)
                            : switchTo (owner, Switch::untilRestored);
}

ScopedOwnerIdentity::~ScopedOwnerIdentity()
{
    if (saved == nullptr)
        return;

    const auto& before = saved->before;

    const bool restored = ::seteuid (0) == 0
                       && ::setgroups (before.groups.size(), before.groups.data()) == 0
                       && ::setegid (before.gid) == 0
                       && ::seteuid (before.uid) == 0;

    // Going on with other rights than the run was meant to have is worse than
    // stopping here.
    if (! restored)
        std::_Exit (EXIT_FAILURE);
}

//==============================================================================
// Files

bool isRegularFileOrMissing (const juce::File& file)
{
    struct stat st {};

    if (::stat (pathOf (file).c_str(), &st) != 0)
        return errno == ENOENT;

    return S_ISREG (st.st_mode);
}

bool isMissing (const juce::File& file)
{
    struct stat st {};
    return ::stat (pathOf (file).c_str(), &st) != 0 && errno == ENOENT;
}

bool removeFile (const juce::File& file)
{
    return ::unlink (pathOf (file).c_str()) == 0;
}

namespace
{
    // Opens what `open` gives and keeps it only when it is a regular file,
    // storing its size.
    Descriptor keepIfRegular (int fd, long long& size)
    {
        Descriptor descriptor (fd);
        struct stat st {};

        if (! descriptor.isValid() || ::fstat (descriptor.get(), &st) != 0 || ! S_ISREG (st.st_mode))
            return {};

        // Reads may now wait, as for any regular file.
        const int flags = ::fcntl (descriptor.get(), F_GETFL);

        if (flags < 0 || ::fcntl (descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return {};

        size = (long long) st.st_size;
        return descriptor;
    }

    long long readSome (int fd, void* buffer, size_t maximum)
    {
        for (;;)
        {
            const auto got = ::read (fd, buffer, maximum);

            if (got >= 0 || errno != EINTR)
                return (long long) got;
        }
    }

    bool writeAll (int fd, const char* bytes, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }
}

RegularFileReader::RegularFileReader (const juce::File& file)
{
    descriptor = keepIfRegular (::open (pathOf (file).c_str(), readFlags), size).release();
}

RegularFileReader::~RegularFileReader()
{
    if (descriptor >= 0)
        (void) ::close (descriptor);
}

long long RegularFileReader::read (void* buffer, size_t maximum)
{
    return descriptor >= 0 ? readSome (descriptor, buffer, maximum) : -1;
}

bool readRegularFile (const juce::File& file, std::string& bytes)
{
    bytes.clear();
    RegularFileReader reader (file);

    if (! reader.isOpen())
        return false;

    char chunk[65536];

    for (;;)
    {
        const auto got = reader.read (chunk, sizeof (chunk));

        if (got == 0)
            return true;

        if (got < 0)
        {
            bytes.clear();
            return false;
        }

        bytes.append (chunk, (size_t) got);
    }
}

namespace
{
    // The names in the open folder `folder`, in the order it lists them,
    // without "." and "..".
    std::vector<std::string> namesIn (int folder)
    {
        std::vector<std::string> names;
        Descriptor listing (::dup (folder));

        if (! listing.isValid())
            return names;

        DIR* dir = ::fdopendir (listing.get());

        if (dir == nullptr)
            return names;

        (void) listing.release();
        ::rewinddir (dir);

        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);

            if (name != "." && name != "..")
                names.push_back (name);
        }

        (void) ::closedir (dir);
        return names;
    }
}

std::vector<juce::File> listRegularFiles (const juce::File& folder, const juce::String& pattern)
{
    std::vector<juce::File> files;
    const Descriptor dir (::open (pathOf (folder).c_str(), folderFlags));

    if (! dir.isValid())
        return files;

    const auto wildcard = pattern.toStdString();

    for (const auto& name : namesIn (dir.get()))
    {
        struct stat st {};

        if (::fnmatch (wildcard.c_str(), name.c_str(), FNM_CASEFOLD) == 0
            && ::fstatat (dir.get(), name.c_str(), &st, 0) == 0 && S_ISREG (st.st_mode))
            files.push_back (folder.getChildFile (juce::String::fromUTF8 (name.c_str())));
    }

    return files;
}

namespace
{
    // One copy of a folder tree; see copyFolder().
    class FolderCopy
    {
    public:
        FolderCopy (std::string sourceRoot, bool followTargetLinks)
            : root (std::move (sourceRoot)), followLinksInTarget (followTargetLinks) {}

        // Never descend into the folder open as `fd` (the target, or a folder
        // being copied).
        void exclude (int fd)
        {
            struct stat st {};

            if (::fstat (fd, &st) == 0)
                excluded.push_back ({ st.st_dev, st.st_ino });
        }

        // Copies the contents of the open source folder `source`, whose
        // resolved path is `sourcePath`, into the open folder `target`.
        bool copyContents (int source, const std::string& sourcePath, int target)
        {
            exclude (source);
            std::vector<std::string> folders;
            bool ok = true;

            for (const auto& name : namesIn (source))
            {
                const auto entry = openEntry (source, sourcePath, name);
                struct stat st {};

                if (! entry.isValid() || ::fstat (entry.get(), &st) != 0)
                    continue;

                if (S_ISREG (st.st_mode) && ! copyFile (entry.get(), target, name))
                {
                    ok = false;
                    break;
                }

                if (S_ISDIR (st.st_mode) && ! isExcluded (st))
                    folders.push_back (name);
            }

            // Folders are opened again one at a time, so that a wide tree
            // never holds more than one descriptor a level.
            for (const auto& name : folders)
            {
                if (! ok)
                    break;

                const auto folder = openEntry (source, sourcePath, name);
                struct stat st {};

                if (! folder.isValid() || ::fstat (folder.get(), &st) != 0 || ! S_ISDIR (st.st_mode) || isExcluded (st))
                    continue;

                const auto inside = resolvedPath (sourcePath, name);

                if (::mkdirat (target, name.c_str(), 0777) != 0 && errno != EEXIST)
                    ok = false;

                const Descriptor child (ok ? ::openat (target, name.c_str(), folderFlags | (followLinksInTarget ? 0 : O_NOFOLLOW)) : -1);
                ok = child.isValid() && ! inside.empty() && copyContents (folder.get(), inside, child.get());
            }

            excluded.pop_back();
            return ok;
        }

    private:
        using FileId = std::pair<dev_t, ino_t>;

        bool isExcluded (const struct stat& st) const
        {
            for (const auto& id : excluded)
                if (id.first == st.st_dev && id.second == st.st_ino)
                    return true;

            return false;
        }

        // The resolved path of `name` in the folder at `folderPath`; empty
        // when it cannot be resolved.
        static std::string resolvedPath (const std::string& folderPath, const std::string& name)
        {
            const auto path = (folderPath == "/" ? "" : folderPath) + "/" + name;
            char resolved[PATH_MAX];
            return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
        }

        bool liesInside (const std::string& path) const
        {
            const auto prefix = root == "/" ? root : root + "/";
            return path.size() > prefix.size() && path.compare (0, prefix.size(), prefix) == 0;
        }

        // The entry `name` of the open source folder `source`, opened without
        // waiting when it is a regular file or folder, or a link to one
        // inside the source root; empty otherwise.
        Descriptor openEntry (int source, const std::string& sourcePath, const std::string& name) const
        {
            struct stat st {};

            if (::fstatat (source, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return {};

            if (S_ISREG (st.st_mode) || S_ISDIR (st.st_mode))
                return Descriptor (::openat (source, name.c_str(), readFlags | O_NOFOLLOW));

            if (! S_ISLNK (st.st_mode))
                return {};

            const auto target = resolvedPath (sourcePath, name);

            if (target.empty() || ! liesInside (target)
                || ::stat (target.c_str(), &st) != 0 || ! (S_ISREG (st.st_mode) || S_ISDIR (st.st_mode)))
                return {};

            return Descriptor (::open (target.c_str(), readFlags | O_NOFOLLOW));
        }

        // Writes the bytes of the open regular file `input` to a new file
        // under a temporary name in the open folder `target`, then renames it
        // to `name`, replacing what is there.
        bool copyFile (int input, int target, const std::string& name)
        {
            std::string temporary;
            Descriptor output;

            for (int attempt = 0; attempt < 100 && ! output.isValid(); ++attempt)
            {
                temporary = ".orvane-copy-" + std::to_string ((long) ::getpid()) + "-" + std::to_string (++counter) + ".tmp";
                output.reset (::openat (target, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));

                if (! output.isValid() && errno != EEXIST)
                    return false;
            }

            if (! output.isValid())
                return false;

            bool ok = true;
            char chunk[65536];

            while (ok)
            {
                const auto got = readSome (input, chunk, sizeof (chunk));

                if (got == 0)
                    break;

                ok = got > 0 && writeAll (output.get(), chunk, (size_t) got);
            }

            ok = ::close (output.release()) == 0 && ok
              && ::renameat (target, temporary.c_str(), target, name.c_str()) == 0;

            if (! ok)
                (void) ::unlinkat (target, temporary.c_str(), 0);

            return ok;
        }

        const std::string root;
        const bool followLinksInTarget;
        std::vector<FileId> excluded;
        unsigned long counter = 0;
    };
}

bool copyFolder (const juce::File& source, const juce::File& target)
{
    const Descriptor sourceFolder (::open (pathOf (source).c_str(), folderFlags));
    char resolved[PATH_MAX];

    if (! sourceFolder.isValid() || ::realpath (pathOf (source).c_str(), resolved) == nullptr)
        return false;

    if (! target.createDirectory())
        return false;

    const Descriptor targetFolder (::open (pathOf (target).c_str(), folderFlags));

    if (! targetFolder.isValid())
        return false;

    FolderCopy copy (resolved, ::geteuid() != 0);
    copy.exclude (targetFolder.get());
    return copy.copyContents (sourceFolder.get(), resolved, targetFolder.get());
}

} // namespace KXFileSystem
