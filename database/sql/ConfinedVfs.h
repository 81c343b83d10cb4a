#pragma once

#include <string>

namespace sql
{

// Confines a connection to one open folder. Every connection of the layer
// opens its database through one VFS that wraps the system's default one:
// the database file and its companions ("-journal", "-wal", "-shm") are
// opened, checked and deleted relative to the folder's descriptor, never by
// a path that could be changed after the folder was chosen. The VFS:
//   - refuses every other name (a path outside the folder included), and
//     answers that no such file exists when asked about one; so a journal
//     naming a super-journal is taken as SQLite takes one whose super-journal
//     is gone: its transaction counts as committed, the journal is discarded
//     and the named file is never opened or deleted (these tools never
//     commit across databases, so such a name was planted);
//   - refuses to open anything but a regular file: a link, a pipe or a device
//     at one of those names makes the open or the transaction fail at once.
class ConfinedFolder
{
public:
    // Registers the open folder `folder` (the object keeps its own
    // descriptor of it) for the database named `leaf` there. path() is the
    // name SQLite is then given; it means nothing outside the VFS.
    ConfinedFolder (int folder, const std::string& leaf);
    ~ConfinedFolder();

    ConfinedFolder (const ConfinedFolder&) = delete;
    ConfinedFolder& operator= (const ConfinedFolder&) = delete;

    // False when the folder's descriptor could not be kept.
    [[nodiscard]] bool isValid() const { return descriptor >= 0; }

    // The name to give SQLite; when not valid, one that no open finds.
    [[nodiscard]] const std::string& path() const { return name; }

    // The name of the VFS, registered on first use; null when it could not be.
    static const char* vfsName();

private:
    int descriptor = -1;
    std::string name;
};

} // namespace sql
