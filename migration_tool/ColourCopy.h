#pragma once

#include "PathControl.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

// What the update copy did. Every outcome but `failed` leaves generation 8
// recorded (`notAttempted` through the caller).
enum class UpdateCopyOutcome
{
    notAttempted,   // the two paths name one file, or a database did not open: nothing read or written
    applied,        // every matched products row holds its colours, committed with generation 8;
                    // the update database is deleted (also when it had no products table or was missing)
    appliedInPart,  // rows refused for good (a trigger, a constraint) were passed over, the others
                    // committed with generation 8; the update database is kept
    nothingToRead,  // the update database is no readable database, or its products table has no uuid
                    // column: generation 8 committed, nothing applied, the file is kept
    failed          // the copy could not be done (busy past the timeout, an I/O fault, a transaction
                    // SQLite rolled back, a failed read): nothing applied, the generation stays as it
                    // was and the update database is kept, so that a later run repeats the copy
};

// The content database as the run reached it: its name in an open folder
// (borrowed), which the run's identity controls.
struct ContentDatabaseLocation
{
    int folder = -1;
    std::string name;
};

// The update database as the run reached it, before taking on any account's
// identity: the folder that holds its name, and the file that name leads to.
// It is read, and deleted, with the rights of those who control that path
// (see KXSystem::ControlledPath).
class UpdateDatabaseLocation
{
public:
    explicit UpdateDatabaseLocation (const juce::String& path);
    ~UpdateDatabaseLocation();

    // Says who does the content work: only that identity or root may read
    // the update database; a path another account controls is refused (not
    // opened). With `readHereWhenRootAlone`, a database whose path root
    // alone controls is read now, in full, by this process (which must act
    // as root), for a worker that cannot read it; the copy then applies what
    // was read, and when it applied everything, isDeletionWanted() says so
    // and this process deletes the file (deleteFile()).
    void prepare (uid_t contentController, bool readHereWhenRootAlone);

    [[nodiscard]] bool isDeletionWanted() const { return deletionWanted; }

    // Deletes the database, with its journal, log and shared-memory files,
    // with the rights of those who control its path.
    void deleteFile() const;

    // False when the path is refused or cannot be examined, or its folder is
    // missing: the database cannot be opened.
    [[nodiscard]] bool isReachable() const;

    // Who may read and delete it; false when the path is refused.
    [[nodiscard]] bool actor (uid_t& uid, gid_t& gid) const;

    // True when the name leads to nothing in an existing folder.
    [[nodiscard]] bool isMissing() const;

    // The file the name leads to (links followed), when reachable and not missing.
    [[nodiscard]] int fileFolder() const;
    [[nodiscard]] const std::string& fileName() const;

    // The name itself (empty for an empty path), and the folder that holds it.
    [[nodiscard]] int nameFolder() const;
    [[nodiscard]] const std::string& name() const { return nameInFolder; }

private:
    friend UpdateCopyOutcome runUpdateCopy (const ContentDatabaseLocation&, UpdateDatabaseLocation&, std::ostream&);
    struct Read;

    std::string nameInFolder;
    std::optional<KXSystem::ControlledPath> folder, target;
    uid_t runner = 0;                   // who does the content work
    bool refused = false;
    std::unique_ptr<Read> preRead;      // what prepare() read, if anything
    bool deletionWanted = false;
};

// The colour copy from the update database into the content database, on a
// connection of its own, in one
// transaction that also records generation 8. Every products row whose uuid
// the update database's products table holds (as `uuid = ?` there would
// match) gets that row's seven colours, whatever its row id, and is written
// back by its own row id. Writes the count line to `out` for every outcome
// but `notAttempted` and `failed`.
[[nodiscard]] UpdateCopyOutcome runUpdateCopy (const ContentDatabaseLocation& contentDatabase,
                                               UpdateDatabaseLocation& updateDatabase, std::ostream& out);
