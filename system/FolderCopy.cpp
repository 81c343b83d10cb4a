#include "FolderCopy.h"
#include "Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KXSystem
{

namespace
{
    constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

    using Id = std::pair<dev_t, ino_t>;

    Id idOf (const struct stat& st) { return { st.st_dev, st.st_ino }; }

    // One copy of a folder tree; see copyFolder().
    class FolderCopy
    {
    public:
        FolderCopy (std::string sourceRoot, TargetLinks links)
            : root (std::move (sourceRoot)), targetLinks (links) {}

        // Never descend into the folder open as `fd` (the target).
        void exclude (int fd)
        {
            struct stat st {};

            if (::fstat (fd, &st) == 0)
                excluded.insert (idOf (st));
        }

        // Copies the contents of the open source folder `source`, whose
        // resolved path is `sourcePath`, into the open folder `target`.
        bool copyContents (int source, std::string& sourcePath, int target)
        {
            struct stat self {};

            if (::fstat (source, &self) != 0)
                return false;

            // A tree deeper than any real one is not copied past this depth.
            if (depth >= maximumDepth)
                return false;

            const auto id = idOf (self);
            const bool added = ancestors.insert (id).second;
            ++depth;
            const bool ok = copyEntries (source, sourcePath, target);
            --depth;

            if (added)
                ancestors.erase (id);

            return ok;
        }

    private:
        bool copyEntries (int source, std::string& sourcePath, int target)
        {
            std::vector<std::string> folders;

            for (const auto& name : namesIn (source))
            {
                bool throughLink = false;
                const auto entry = openEntry (source, sourcePath, name, throughLink);
                struct stat st {};

                if (! entry.isValid() || ::fstat (entry.get(), &st) != 0)
                    continue;

                if (S_ISREG (st.st_mode) && ! copyFile (entry.get(), target, name))
                    return false;

                if (S_ISDIR (st.st_mode))
                    folders.push_back (name);
            }

            // Folders are opened again one at a time, so that a wide tree
            // never holds more than one descriptor a level.
            for (const auto& name : folders)
            {
                bool throughLink = false;
                const auto folder = openEntry (source, sourcePath, name, throughLink);
                struct stat st {};

                if (! folder.isValid() || ::fstat (folder.get(), &st) != 0 || ! S_ISDIR (st.st_mode))
                    continue;

                const auto id = idOf (st);

                if (ancestors.count (id) != 0 || excluded.count (id) != 0
                    || (throughLink && ! enteredThroughLinks.insert (id).second))
                    continue;

                if (::mkdirat (target, name.c_str(), 0777) != 0 && errno != EEXIST)
                    return false;

                const Descriptor child (::openat (target, name.c_str(),
                                                  folderFlags | (targetLinks == TargetLinks::follow ? 0 : O_NOFOLLOW)));

                if (! child.isValid())
                    return false;

                const auto length = sourcePath.size();
                std::string resolved;

                if (throughLink)
                    resolved = resolvedPath (sourcePath, name);
                else
                    sourcePath.append (sourcePath == "/" ? "" : "/").append (name);

                const bool ok = copyContents (folder.get(), throughLink ? resolved : sourcePath, child.get());
                sourcePath.resize (length);

                if (! ok)
                    return false;
            }

            return true;
        }

        // The resolved path of `name` in the folder at `folderPath`; empty
        // when it cannot be resolved.
        static std::string resolvedPath (const std::string& folderPath, const std::string& name)
        {
            const auto path = (folderPath == "/" ? "" : folderPath) + "/" + name;
            std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.c_str(), nullptr), &std::free);
            return resolved != nullptr ? std::string (resolved.get()) : std::string();
        }

        bool liesInside (const std::string& path) const
        {
            const auto prefix = root == "/" ? root : root + "/";
            return path.size() > prefix.size() && path.compare (0, prefix.size(), prefix) == 0;
        }

        // The entry `name` of the open source folder `source`, opened without
        // waiting when it is a regular file or folder, or a link to one
        // inside the source root (then `throughLink` is set); empty otherwise.
        Descriptor openEntry (int source, const std::string& sourcePath, const std::string& name, bool& throughLink) const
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

            throughLink = true;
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
                temporary = ".orvane-copy-" + std::to_string (processId) + "-" + std::to_string (++counter) + ".tmp";
                output.reset (::openat (target, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));

                if (! output.isValid() && errno != EEXIST)
                    return false;
            }

            if (! output.isValid())
                return false;

            bool ok = true;
            chunk.resize (65536);

            while (ok)
            {
                const auto got = ::read (input, chunk.data(), chunk.size());

                if (got < 0 && errno == EINTR)
                    continue;

                if (got == 0)
                    break;

                ok = got > 0 && writeAll (output.get(), chunk.data(), (size_t) got);
            }

            ok = ::close (output.release()) == 0 && ok
              && ::renameat (target, temporary.c_str(), target, name.c_str()) == 0;

            if (! ok)
                (void) ::unlinkat (target, temporary.c_str(), 0);

            return ok;
        }

        static constexpr int maximumDepth = 2048;

        const std::string root;
        const TargetLinks targetLinks;
        int depth = 0;
        std::set<Id> excluded;              // the target: never copied into itself
        std::set<Id> ancestors;             // the folders being copied, source root included
        std::set<Id> enteredThroughLinks;   // each folder is entered through a link once at most
        std::vector<char> chunk;            // the bytes being copied, kept off the stack of a deep tree
        unsigned long counter = 0;
        const long processId = (long) ::getpid();   // in temporary names
    };

    // Opens, creating when missing, the folder reached from `parent` through
    // `names`, never through a link when `links` refuses them.
    Descriptor openOrCreate (int parent, const std::vector<std::string>& names, TargetLinks links)
    {
        auto folder = Descriptor (::fcntl (parent, F_DUPFD_CLOEXEC, 0));

        for (const auto& name : names)
        {
            if (! folder.isValid() || name == "..")
                return {};

            if (::mkdirat (folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
                return {};

            folder.reset (::openat (folder.get(), name.c_str(), folderFlags | (links == TargetLinks::follow ? 0 : O_NOFOLLOW)));
        }

        return folder;
    }
}

bool copyFolder (int source, const std::string& sourcePath, int targetParent,
                 const std::vector<std::string>& targetNames, TargetLinks targetLinks)
{
    struct stat st {};

    if (source < 0 || ::fstat (source, &st) != 0 || ! S_ISDIR (st.st_mode))
        return false;

    const auto target = openOrCreate (targetParent, targetNames, targetLinks);

    if (! target.isValid())
        return false;

    raiseDescriptorLimit();
    FolderCopy copy (sourcePath, targetLinks);
    copy.exclude (target.get());
    std::string path = sourcePath;
    return copy.copyContents (source, path, target.get());
}

} // namespace KXSystem
