/*
 * Provides a SQLite VFS that opens a database only inside a folder given by a descriptor.
 * ConfinedFolder registers a copy of the descriptor and the database's bare name under a made-up
 * key path, and path() gives the name to open. vfsOpen checks that name in the registry, enters
 * the folder and opens the bare name through the default VFS, wrapping the result in a
 * ConfinedFile. Later calls that may touch the file by name (sync, file control, shared-memory map
 * and unmap, close) enter the folder again. The registry and its counter are shared by every
 * connection and guarded by one mutex, and a ConfinedFolder must outlive the connections using its
 * name.
 */
#include "ConfinedVfs.h"
#include "Library.h"

#include "Descriptor.h"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <mutex>

namespace sql
{

namespace
{
    const char* const vfsNameText = "orvane-confined";
    const std::string keyPrefix = "/.orvane-confined/";

    // What each registered folder holds: its descriptor and its database's name.
    struct Registration
    {
        int folder = -1;
        std::string leaf;
    };

    std::mutex registryLock;                        // guards registry and nextKey
    std::map<std::string, Registration> registry;   // by the folder part of path()
    // The counter is incremented before each use, so the first key ends in "/1" and the "0" key
    // the constructor falls back on is never registered.
    unsigned long nextKey = 0;

    // The registered folder of `name` and the offset of its bare name in it,
    // when `name` is the database or one of its companions; false otherwise.
    bool lookUp (const char* name, int& folder, size_t& leafAt)
    {
        if (name == nullptr)
            return false;

        // The name is split at its last slash. For "/.orvane-confined/3/data.db-wal" the key is
        // "/.orvane-confined/3" (19 characters), the leaf is "data.db-wal", and leafAt is 20.
        const char* slash = std::strrchr (name, '/');

        if (slash == nullptr)
            return false;

        const std::string key (name, (size_t) (slash - name));
        const std::string leaf (slash + 1);
        const std::lock_guard<std::mutex> sl (registryLock);
        const auto found = registry.find (key);

        if (found == registry.end())
            return false;

        const auto& database = found->second.leaf;

        // Only the database and its journal, WAL and shared-memory companions may be reached; any
        // other name inside the folder is refused.
        if (leaf != database && leaf != database + "-journal" && leaf != database + "-wal" && leaf != database + "-shm")
            return false;

        folder = found->second.folder;
        leafAt = key.size() + 1;
        return true;
    }

    // Declared ahead of realVfs so that realVfs can recognise this VFS and skip it.
    sqlite3_vfs* registeredVfs();

    // The VFS every call goes on to: the process's default one (which tests
    // may replace with a fault-injecting one), never this one.
    sqlite3_vfs* realVfs()
    {
        auto* found = sqlite3_vfs_find (nullptr);
        // When this VFS is the default, the "unix" VFS is used instead, so no call loops back into
        // this file.
        return found != nullptr && found != registeredVfs() ? found : sqlite3_vfs_find ("unix");
    }

    //==========================================================================
    // A file opened through the VFS: the real file follows this header.
    struct ConfinedFile
    {
        // base comes first so that SQLite's sqlite3_file pointer can be cast to ConfinedFile; real
        // points just past this header, and folder stays -1 for a temporary file.
        sqlite3_file base;
        int folder;
        sqlite3_file* real;
    };

    sqlite3_file* realOf (sqlite3_file* f) { return reinterpret_cast<ConfinedFile*> (f)->real; }
    int folderOf (sqlite3_file* f) { return reinterpret_cast<ConfinedFile*> (f)->folder; }

    // Calls that may use the file's name go on inside its folder.
    // A temporary file has no folder: its calls go on as they are.
    template <typename Call>
    int inFolder (sqlite3_file* f, int failure, Call&& call)
    {
        if (folderOf (f) < 0)
            return call();

        // When the folder cannot be entered, the call is not made and the given error code is
        // returned.
        const KXSystem::ScopedWorkingFolder here (folderOf (f));
        return here.isActive() ? call() : failure;
    }

    int fileClose (sqlite3_file* f)
    {
        auto* real = realOf (f);
        // Close goes ahead even when the folder cannot be entered, so the real file is always
        // closed.
        const KXSystem::ScopedWorkingFolder here (folderOf (f));
        return real->pMethods->xClose (real);
    }

    // Reads, writes, locks and size queries act on the open handle and need no folder.
    int fileRead (sqlite3_file* f, void* p, int n, sqlite3_int64 o) { auto* r = realOf (f); return r->pMethods->xRead (r, p, n, o); }
    int fileWrite (sqlite3_file* f, const void* p, int n, sqlite3_int64 o) { auto* r = realOf (f); return r->pMethods->xWrite (r, p, n, o); }
    int fileTruncate (sqlite3_file* f, sqlite3_int64 size) { auto* r = realOf (f); return r->pMethods->xTruncate (r, size); }
    int fileSize (sqlite3_file* f, sqlite3_int64* size) { auto* r = realOf (f); return r->pMethods->xFileSize (r, size); }
    int fileLock (sqlite3_file* f, int level) { auto* r = realOf (f); return r->pMethods->xLock (r, level); }
    int fileUnlock (sqlite3_file* f, int level) { auto* r = realOf (f); return r->pMethods->xUnlock (r, level); }
    int fileCheckReservedLock (sqlite3_file* f, int* out) { auto* r = realOf (f); return r->pMethods->xCheckReservedLock (r, out); }
    int fileSectorSize (sqlite3_file* f) { auto* r = realOf (f); return r->pMethods->xSectorSize (r); }
    int fileDeviceCharacteristics (sqlite3_file* f) { auto* r = realOf (f); return r->pMethods->xDeviceCharacteristics (r); }

    int fileSync (sqlite3_file* f, int flags)
    {
        auto* r = realOf (f);
        return inFolder (f, SQLITE_IOERR_FSYNC, [&] { return r->pMethods->xSync (r, flags); });
    }

    int fileControl (sqlite3_file* f, int op, void* arg)
    {
        auto* r = realOf (f);
        return inFolder (f, SQLITE_NOTFOUND, [&] { return r->pMethods->xFileControl (r, op, arg); });
    }

    int fileShmMap (sqlite3_file* f, int region, int size, int extend, void volatile** p)
    {
        auto* r = realOf (f);

        // A real file below io version 2 has no shared-memory methods, so mapping fails, locking
        // fails, and barrier and unmap do nothing.
        if (r->pMethods->iVersion < 2)
            return SQLITE_IOERR_SHMMAP;

        // Mapping may open the "-shm" companion by name, so it runs inside the folder.
        return inFolder (f, SQLITE_IOERR_SHMOPEN, [&] { return r->pMethods->xShmMap (r, region, size, extend, p); });
    }

    int fileShmLock (sqlite3_file* f, int offset, int n, int flags)
    {
        auto* r = realOf (f);
        return r->pMethods->iVersion < 2 ? SQLITE_IOERR_SHMLOCK : r->pMethods->xShmLock (r, offset, n, flags);
    }

    void fileShmBarrier (sqlite3_file* f)
    {
        auto* r = realOf (f);

        if (r->pMethods->iVersion >= 2)
            r->pMethods->xShmBarrier (r);
    }

    int fileShmUnmap (sqlite3_file* f, int deleteFlag)
    {
        auto* r = realOf (f);

        if (r->pMethods->iVersion < 2)
            return SQLITE_OK;

        // Unmapping with a delete flag may remove the "-shm" file by name, so it also runs inside
        // the folder.
        return inFolder (f, SQLITE_IOERR_SHMOPEN, [&] { return r->pMethods->xShmUnmap (r, deleteFlag); });
    }

    int fileFetch (sqlite3_file* f, sqlite3_int64 offset, int amount, void** p)
    {
        auto* r = realOf (f);

        // A null pointer tells SQLite that no memory-mapped page is available, so it reads through
        // xRead instead.
        if (r->pMethods->iVersion < 3)
        {
            *p = nullptr;
            return SQLITE_OK;
        }

        return r->pMethods->xFetch (r, offset, amount, p);
    }

    int fileUnfetch (sqlite3_file* f, sqlite3_int64 offset, void* p)
    {
        auto* r = realOf (f);
        return r->pMethods->iVersion < 3 ? SQLITE_OK : r->pMethods->xUnfetch (r, offset, p);
    }

    // An io version 3 table in which every entry is set; each entry checks the real file's version
    // before calling an optional method.
    const sqlite3_io_methods confinedMethods = {
        3,
        fileClose, fileRead, fileWrite, fileTruncate, fileSync, fileSize,
        fileLock, fileUnlock, fileCheckReservedLock, fileControl,
        fileSectorSize, fileDeviceCharacteristics,
        fileShmMap, fileShmLock, fileShmBarrier, fileShmUnmap,
        fileFetch, fileUnfetch
    };

    //==========================================================================
    int vfsOpen (sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<ConfinedFile*> (f);
        // SQLite calls xClose after a failed open whenever pMethods is non-null, so it is cleared
        // first and set only once the real file has methods.
        file->base.pMethods = nullptr;
        file->real = reinterpret_cast<sqlite3_file*> (file + 1);
        file->folder = -1;
        auto* real = realVfs();

        // SQLite allocated szOsFile bytes for f, which must hold this header and the real VFS's
        // file; a real VFS equal to this one would recurse.
        if (real == nullptr || real == vfs || (int) sizeof (ConfinedFile) + real->szOsFile > vfs->szOsFile)
            return SQLITE_CANTOPEN;

        int folder = -1;
        size_t leafAt = 0;

        if (name == nullptr)
        {
            // A temporary file, which SQLite names and removes itself.
            const int rc = real->xOpen (real, name, file->real, flags, outFlags);

            if (file->real->pMethods != nullptr)
                file->base.pMethods = &confinedMethods;

            return rc;
        }

        // A super-journal and any unregistered name are refused, so nothing outside a registered
        // folder is opened.
        if ((flags & SQLITE_OPEN_SUPER_JOURNAL) != 0 || ! lookUp (name, folder, leafAt))
            return SQLITE_CANTOPEN;

        const char* leaf = name + leafAt;
        const auto kind = KXSystem::entryKind (folder, leaf);

        // Only an existing regular file, or a name not yet created, may be opened; any other kind
        // of entry is refused.
        if (kind != KXSystem::EntryKind::regularFile && kind != KXSystem::EntryKind::missing)
            return SQLITE_CANTOPEN;

        const KXSystem::ScopedWorkingFolder here (folder);

        if (! here.isActive())
            return SQLITE_CANTOPEN;

        // The bare name lies inside SQLite's own name, which lives as long as
        // the file.
        const int rc = real->xOpen (real, leaf, file->real, flags, outFlags);

        if (file->real->pMethods != nullptr)
        {
            // The folder is recorded only when the real file has methods, so a failed open leaves
            // the file without a folder.
            file->folder = folder;
            file->base.pMethods = &confinedMethods;
        }

        return rc;
    }

    int vfsDelete (sqlite3_vfs*, const char* name, int syncDirectory)
    {
        int folder = -1;
        size_t leafAt = 0;

        if (! lookUp (name, folder, leafAt))
            return SQLITE_IOERR_DELETE;

        const KXSystem::ScopedWorkingFolder here (folder);

        if (! here.isActive())
            return SQLITE_IOERR_DELETE;

        auto* real = realVfs();
        // The journal or WAL is deleted by its bare name inside the folder.
        return real->xDelete (real, name + leafAt, syncDirectory);
    }

    int vfsAccess (sqlite3_vfs*, const char* name, int flags, int* out)
    {
        int folder = -1;
        size_t leafAt = 0;
        *out = 0;

        // An unregistered name is reported as absent rather than as an error.
        if (! lookUp (name, folder, leafAt))
            return SQLITE_OK;

        const std::string leaf (name + leafAt);
        long long size = 0;

        if (! KXSystem::entrySize (folder, leaf, size))
            return SQLITE_OK;

        // As the default VFS answers: an empty regular file counts as absent.
        if (flags == SQLITE_ACCESS_READWRITE)
            *out = KXSystem::mayReadAndWrite (folder, leaf) ? 1 : 0;
        else
            *out = KXSystem::entryKind (folder, leaf) != KXSystem::EntryKind::regularFile || size > 0 ? 1 : 0;

        return SQLITE_OK;
    }

    int vfsFullPathname (sqlite3_vfs*, const char* name, int size, char* out)
    {
        int folder = -1;
        size_t leafAt = 0;

        if (lookUp (name, folder, leafAt))
        {
            const auto length = std::strlen (name);

            // The length must leave room for the terminator: a 27-character name needs size to be
            // at least 28.
            if ((int) length >= size)
                return SQLITE_CANTOPEN;

            // A registered name is already the full name SQLite later hands back to lookUp, so it
            // is copied unchanged.
            std::memcpy (out, name, length + 1);
            return SQLITE_OK;
        }

        // An unregistered name fails here, so it cannot be opened through this VFS at all.
        return SQLITE_CANTOPEN;
    }

    // Extension loading is not offered: opening returns null and the error text is empty.
    void* vfsDlOpen (sqlite3_vfs*, const char*) { return nullptr; }
    void vfsDlError (sqlite3_vfs*, int n, char* out) { if (n > 0) out[0] = 0; }
    void (*vfsDlSym (sqlite3_vfs*, void*, const char*)) (void) { return nullptr; }
    void vfsDlClose (sqlite3_vfs*, void*) {}
    int vfsRandomness (sqlite3_vfs*, int n, char* out) { auto* r = realVfs(); return r->xRandomness (r, n, out); }
    int vfsSleep (sqlite3_vfs*, int micro) { auto* r = realVfs(); return r->xSleep (r, micro); }
    int vfsCurrentTime (sqlite3_vfs*, double* t) { auto* r = realVfs(); return r->xCurrentTime (r, t); }
    int vfsGetLastError (sqlite3_vfs*, int n, char* out) { auto* r = realVfs(); return r->xGetLastError (r, n, out); }

    int vfsCurrentTimeInt64 (sqlite3_vfs*, sqlite3_int64* t)
    {
        auto* r = realVfs();

        if (r->iVersion >= 2 && r->xCurrentTimeInt64 != nullptr)
            return r->xCurrentTimeInt64 (r, t);

        double now = 0;
        const int rc = r->xCurrentTime (r, &now);
        *t = (sqlite3_int64) (now * 86400000.0);
        return rc;
    }

    sqlite3_vfs* registeredVfs()
    {
        // Built once, on first use.
        static sqlite3_vfs vfs = []
        {
            sqlite3_vfs v {};
            auto* real = sqlite3_vfs_find (nullptr);
            // Version 2 offers xCurrentTimeInt64 but none of the version 3 system-call methods.
            v.iVersion = 2;
            // Room for the default VFS's file, and for one that wraps it.
            v.szOsFile = (int) sizeof (ConfinedFile) + (real != nullptr ? real->szOsFile : 0) * 2 + 512;
            v.mxPathname = real != nullptr ? real->mxPathname : 512;
            v.zName = vfsNameText;
            v.xOpen = vfsOpen;
            v.xDelete = vfsDelete;
            v.xAccess = vfsAccess;
            v.xFullPathname = vfsFullPathname;
            v.xDlOpen = vfsDlOpen;
            v.xDlError = vfsDlError;
            v.xDlSym = vfsDlSym;
            v.xDlClose = vfsDlClose;
            v.xRandomness = vfsRandomness;
            v.xSleep = vfsSleep;
            v.xCurrentTime = vfsCurrentTime;
            v.xGetLastError = vfsGetLastError;
            v.xCurrentTimeInt64 = vfsCurrentTimeInt64;
            return v;
        }();

        static const bool registered = []
        {
            // Registered behind the default; should a default put in front of
            // the system's own VFS go later, the system's must come first
            // again, never this one.
            prepareLibrary();
            // The default is read before registering, so the fallback below can tell whether
            // something other than "unix" was already the default.
            auto* first = sqlite3_vfs_find (nullptr);

            if (sqlite3_vfs_register (&vfs, 0) != SQLITE_OK)
                return false;

            auto* system = sqlite3_vfs_find ("unix");

            if (system != nullptr && first != system)
                (void) sqlite3_vfs_register (system, 0);

            return true;
        }();

        // When registration fails, every caller gets null, so vfsName() and the constructor both
        // give up.
        return registered ? &vfs : nullptr;
    }
}

ConfinedFolder::ConfinedFolder (int folder, const std::string& leaf)
{
    // The registration keeps the descriptor duplicateOf returns, released from `kept` into the
    // registry.
    auto kept = KXSystem::duplicateOf (folder);

    // A name that is never registered: opening it fails as a missing folder does.
    name = keyPrefix + "0/" + leaf;

    // A leaf with a slash would be split at the wrong place by lookUp, and an empty leaf names no
    // database.
    if (! kept.isValid() || leaf.empty() || leaf.find ('/') != std::string::npos || registeredVfs() == nullptr)
        return;

    const std::lock_guard<std::mutex> sl (registryLock);
    // Each registration gets its own key, so two ConfinedFolder objects for the same folder never
    // share an entry.
    const auto key = keyPrefix + std::to_string (++nextKey);
    descriptor = kept.release();
    registry[key] = Registration { descriptor, leaf };
    name = key + "/" + leaf;
}

ConfinedFolder::~ConfinedFolder()
{
    // Only a registered folder holds a descriptor of 0 or more to remove and close.
    if (descriptor < 0)
        return;

    {
        const std::lock_guard<std::mutex> sl (registryLock);
        // The key is the name up to its last slash, as lookUp splits it.
        registry.erase (name.substr (0, name.rfind ('/')));
    }

    // The entry is erased under the lock before the descriptor is handed to a Descriptor, so
    // lookUp cannot return a descriptor that is being closed.
    KXSystem::Descriptor closing (descriptor);
}

const char* ConfinedFolder::vfsName()
{
    // The name to pass when opening, or null when the VFS could not be registered.
    return registeredVfs() != nullptr ? vfsNameText : nullptr;
}

} // namespace sql
