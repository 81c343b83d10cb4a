/*
 * Reads, lists and examines files through open descriptors and names relative to open folders, so
 * each call works on the file that was actually opened rather than on whatever a path names later.
 * RegularFileReader opens with O_NONBLOCK so that a pipe or device cannot block the open, and
 * keeps the descriptor only when fstat shows a regular file. readRegularFile and
 * PrivateFolder::copyIn then drain that reader in 64 KiB chunks. Folder listings go through
 * forEachEntry, which reads a duplicate of the caller's folder descriptor and leaves the original
 * open.
 */
#include "Descriptor.h"

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KXSystem
{

namespace
{
    // O_CLOEXEC keeps each descriptor out of child processes; O_NONBLOCK matters only for the open
    // and for read()'s fallback below.
    constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // O_DIRECTORY makes the open fail on anything but a folder, so openFolder and each ".." step
    // in liesWithin only ever hold folders.
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

    std::string pathOf (const juce::File& file)
    {
        return file.getFullPathName().toStdString();
    }

    // Retries only a read interrupted before data arrived; any other -1 is returned with errno
    // untouched, so read() can still test it for EAGAIN.
    long long readSome (int fd, void* buffer, size_t maximum)
    {
        for (;;)
        {
            const auto got = ::read (fd, buffer, maximum);

            if (got >= 0 || errno != EINTR)
                return (long long) got;
        }
    }

    // The reported size is not used: reading stops at the first 0, so a file that grows or shrinks
    // while being read is taken as read. A failed read discards the partial bytes, so a truncated
    // file is never reported as success.
    bool readToEnd (RegularFileReader& reader, std::string& bytes)
    {
        bytes.clear();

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
}

// Close errors are ignored; after the call the old descriptor is gone, whatever close reported.
void Descriptor::reset (int fd)
{
    if (value >= 0)
        (void) ::close (value);

    value = fd;
}

Descriptor Descriptor::duplicate() const
{
    return duplicateOf (value);
}

Descriptor duplicateOf (int fd)
{
    // F_DUPFD_CLOEXEC sets close-on-exec in the same call as the duplication; a negative `fd`
    // gives an empty Descriptor without calling fcntl.
    return Descriptor (fd >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1);
}

Descriptor openFolder (const std::string& path)
{
    return Descriptor (::open (path.c_str(), folderFlags));
}

void raiseDescriptorLimit()
{
    struct rlimit limit {};

    // Nothing to do when the limits cannot be read or the soft limit already equals the hard one.
    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;

    auto wanted = limit.rlim_max;
   #ifdef OPEN_MAX
    wanted = std::min<rlim_t> (wanted, OPEN_MAX);
   #endif
    // std::max never lowers the soft limit. For example, soft 256, hard unlimited and OPEN_MAX
    // 10240 gives 10240.
    limit.rlim_cur = std::max (limit.rlim_cur, wanted);
    (void) ::setrlimit (RLIMIT_NOFILE, &limit);
}

//==============================================================================
RegularFileReader::RegularFileReader (const juce::File& file)
{
    keepIfRegular (::open (pathOf (file).c_str(), readFlags));
}

RegularFileReader::RegularFileReader (int folder, const std::string& name)
{
    keepIfRegular (::openat (folder, name.c_str(), readFlags));
}

// The descriptor stays in `opened` until every check passes, so a refused one is closed on return
// and the reader keeps zero size and ownership.
void RegularFileReader::keepIfRegular (int fd)
{
    Descriptor opened (fd);
    struct stat st {};

    // fstat on the open descriptor, not stat on the path, so the type checked belongs to the file
    // actually opened.
    if (! opened.isValid() || ::fstat (opened.get(), &st) != 0 || ! S_ISREG (st.st_mode))
        return;

    size = (long long) st.st_size;
    ownership = { (unsigned int) st.st_uid, (unsigned int) st.st_gid, (unsigned int) st.st_mode };
    descriptor = std::move (opened);
}

long long RegularFileReader::read (void* buffer, size_t maximum)
{
    if (! descriptor.isValid())
        return -1;

    const auto got = readSome (descriptor.get(), buffer, maximum);

    // Opened without waiting, which reads of regular files ignore; should one
    // ever refuse to wait, reads wait from then on, as for any regular file
    // (of the flags it was opened with, F_SETFL changes only O_NONBLOCK).
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ! mayWait)
    {
        // Set before fcntl so this fallback runs at most once per reader, even when fcntl fails
        // and -1 is returned.
        mayWait = true;

        if (::fcntl (descriptor.get(), F_SETFL, readFlags & ~O_NONBLOCK) == 0)
            return readSome (descriptor.get(), buffer, maximum);
    }

    return got;
}

bool readRegularFile (const juce::File& file, std::string& bytes)
{
    RegularFileReader reader (file);
    return readToEnd (reader, bytes);
}

bool readRegularFile (int folder, const std::string& name, std::string& bytes, FileOwnership* ownership)
{
    RegularFileReader reader (folder, name);

    // Taken before reading; it is all zeros when the reader refused the entry.
    if (ownership != nullptr)
        *ownership = reader.getOwnership();

    return readToEnd (reader, bytes);
}

bool writeAll (int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        // An interrupted write is retried; a write of 0 bytes counts as failure, so the loop
        // cannot spin forever.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}

//==============================================================================
namespace
{
    // Calls `use (name, type)` for each entry of `folder` but "." and "..",
    // with the type readdir gives (DT_UNKNOWN when it gives none). Nothing
    // when the folder cannot be listed.
    template <typename Use>
    void forEachEntry (int folder, Use&& use)
    {
        // fdopendir takes over the descriptor only on success, hence the release afterwards.
        // closedir then closes the duplicate, never `folder`, and rewinddir restarts the listing
        // even if `folder`'s shared offset had moved.
        Descriptor listing (::fcntl (folder, F_DUPFD_CLOEXEC, 0));

        if (! listing.isValid())
            return;

        DIR* dir = ::fdopendir (listing.get());

        if (dir == nullptr)
            return;

        (void) listing.release();
        ::rewinddir (dir);

        while (const auto* entry = ::readdir (dir))
        {
            const char* name = entry->d_name;

            // Skips exactly "." and ".."; names such as ".hidden" or "..a" are passed on.
            if (! (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
                use (name, entry->d_type);
        }

        (void) ::closedir (dir);
    }
}

std::vector<std::string> namesIn (int folder)
{
    std::vector<std::string> names;
    forEachEntry (folder, [&names] (const char* name, unsigned char) { names.emplace_back (name); });
    return names;
}

std::vector<std::string> listRegularFiles (int folder, const juce::String& pattern)
{
    std::vector<std::string> files;
    const auto wildcard = pattern.toStdString();

    forEachEntry (folder, [&] (const char* name, unsigned char type)
    {
        if (::fnmatch (wildcard.c_str(), name, FNM_CASEFOLD) != 0)
            return;

        // An entry listed as a regular file is one; links and entries of an
        // unknown type are looked at, through the link.
        struct stat st {};

        // DT_REG is trusted without a stat call. DT_LNK and DT_UNKNOWN are resolved by fstatat
        // following links (flags 0), so a link to a regular file counts and a dangling link does
        // not.
        if (type == DT_REG || ((type == DT_LNK || type == DT_UNKNOWN) && ::fstatat (folder, name, &st, 0) == 0 && S_ISREG (st.st_mode)))
            files.emplace_back (name);
    });

    return files;
}

EntryKind entryKind (int folder, const std::string& name)
{
    struct stat st {};

    // Only ENOENT means missing; any other failure, such as EACCES or ENOTDIR, gives unknown.
    if (::fstatat (folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? EntryKind::missing : EntryKind::unknown;

    if (S_ISREG (st.st_mode)) return EntryKind::regularFile;
    if (S_ISDIR (st.st_mode)) return EntryKind::folder;
    if (S_ISLNK (st.st_mode)) return EntryKind::link;
    return EntryKind::other;
}

bool entrySize (int folder, const std::string& name, long long& size)
{
    struct stat st {};

    if (::fstatat (folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;

    size = (long long) st.st_size;
    return true;
}

bool mayReadAndWrite (int folder, const std::string& name)
{
    // AT_EACCESS checks against the effective user and group, not the real ones.
    return ::faccessat (folder, name.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

namespace
{
    // The working folder the process started with, kept open to go back to.
    int startingFolder()
    {
        // Opened once, on the first call, and never closed; when "." cannot be opened it stays -1,
        // and the destructor then leaves the working folder where it is.
        static const int fd = ::open (".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd;
    }
}

ScopedWorkingFolder::ScopedWorkingFolder (int folder)
{
    (void) startingFolder();
    // The startingFolder() call just above must come before fchdir, or the destructor's first call
    // would record the folder just entered.
    active = folder >= 0 && ::fchdir (folder) == 0;
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    if (active && startingFolder() >= 0)
        (void) ::fchdir (startingFolder());
}

bool removeEntry (int folder, const std::string& name)
{
    return ::unlinkat (folder, name.c_str(), 0) == 0;
}

//==============================================================================
bool liesWithin (int folder, int ancestor)
{
    struct stat target {}, here {};

    if (::fstat (ancestor, &target) != 0 || ::fstat (folder, &here) != 0)
        return false;

    Descriptor current;

    for (;;)
    {
        if (here.st_dev == target.st_dev && here.st_ino == target.st_ino)
            return true;

        // Each step opens ".." of the folder reached so far, starting from `folder` itself. Moving
        // `up` into `current` closes the previous level, so at most two descriptors are open at
        // once.
        Descriptor up (::openat (current.isValid() ? current.get() : folder, "..", folderFlags));
        struct stat above {};

        // At the root ".." is the root itself, so an unchanged device and inode ends the walk with
        // false instead of looping.
        if (! up.isValid() || ::fstat (up.get(), &above) != 0
            || (above.st_dev == here.st_dev && above.st_ino == here.st_ino))
            return false;

        current = std::move (up);
        here = above;
    }
}

bool isSameFile (int folderA, const std::string& nameA, int folderB, const std::string& nameB)
{
    struct stat a {}, b {};
    return ::fstatat (folderA, nameA.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat (folderB, nameB.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0
        && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

PrivateFolder::PrivateFolder()
{
    // mkdtemp creates the folder with mode 0700, so only its owner may enter it.
    char pattern[] = "/tmp/orvane-XXXXXX";

    if (::mkdtemp (pattern) == nullptr)
        return;

    path = pattern;
    // O_NOFOLLOW refuses a link at the path; when the open fails, the just-made folder is removed
    // and the object stays invalid.
    folder = Descriptor (::open (pattern, folderFlags | O_NOFOLLOW));

    if (! folder.isValid())
        (void) ::rmdir (pattern);
}

PrivateFolder::~PrivateFolder()
{
    if (! folder.isValid())
        return;

    // unlinkat without AT_REMOVEDIR removes entries that are not folders; copyIn only ever creates
    // plain files here.
    for (const auto& name : namesIn (folder.get()))
        (void) ::unlinkat (folder.get(), name.c_str(), 0);

    folder.reset (-1);
    (void) ::rmdir (path.c_str());
}

bool PrivateFolder::copyIn (int from, const std::string& name)
{
    RegularFileReader input (from, name);

    if (! input.isOpen() || ! folder.isValid())
        return false;

    // O_EXCL with O_NOFOLLOW refuses any existing name, link or not, so nothing already in the
    // folder is written through. 0600 keeps the copy readable by the owner alone.
    Descriptor output (::openat (folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = output.isValid();
    char chunk[65536];

    while (ok)
    {
        const auto got = input.read (chunk, sizeof (chunk));

        if (got == 0)
            break;

        ok = got > 0 && writeAll (output.get(), chunk, (size_t) got);
    }

    // The output is closed whatever happened, and a failed close counts as failure. When the open
    // failed, release gives -1, close fails and false results.
    return ::close (output.release()) == 0 && ok;
}

} // namespace KXSystem
