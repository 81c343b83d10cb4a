#pragma once

// Every file-system and process-identity call that depends on the operating
// system, behind one plain interface: who acts, and how folders are listed,
// files read and copies written. A port to another system replaces
// KXFileSystem.cpp only.
//
// The tools are often run as root on folders an ordinary account owns and
// can write. The rule these functions serve: with root's rights, a tool never
// does what the owner of those folders could not do, and whatever it creates
// belongs to that owner. Whatever the identity, only regular files and
// folders are read or copied (pipes, devices and sockets are passed over
// without waiting on them), and a copied file is written under a temporary
// name in its target folder and renamed into place, so that a link planted at
// its name is replaced, never written through.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace KXFileSystem
{

// How long an identity switch lasts.
enum class Switch
{
    forGood,        // real, effective and saved ids: root cannot be regained
    untilRestored   // effective ids only: ScopedOwnerIdentity may act as root again
};

// When the process runs as root and the folder `folder` belongs to another
// account (its owner read without following a link at the last component),
// makes the process act as that account: its groups, then its group id, then
// its user id. Does nothing, and returns true, when the process does not run
// as root, the folder belongs to root or cannot be examined (it is then
// missing, and nothing will be found in it). False when a switch was needed
// and failed: the caller must then stop before touching any file.
[[nodiscard]] bool actAsOwnerOf (const juce::File& folder, Switch how);

// Acts as the owner of the folder `folder` (by the rules of actAsOwnerOf(),
// which include root) for the object's lifetime, then goes back to the
// identity the process had before. Needs a process whose earlier switches
// were made with Switch::untilRestored; otherwise, and when not run as root,
// it changes nothing. isActive() is false when the switch failed: the
// process then still acts as before, and the caller must not do the work.
class ScopedOwnerIdentity
{
public:
    explicit ScopedOwnerIdentity (const juce::File& folder);
    ~ScopedOwnerIdentity();

    ScopedOwnerIdentity (const ScopedOwnerIdentity&) = delete;
    ScopedOwnerIdentity& operator= (const ScopedOwnerIdentity&) = delete;

    [[nodiscard]] bool isActive() const { return active; }

private:
    struct Saved;
    std::unique_ptr<Saved> saved;   // null when nothing was switched
    bool active = false;
};

// True when nothing is at `file`'s path, or a regular file is there (through
// links). False for a folder, pipe, device or socket, which a database
// connection must not be given (opening a pipe waits for ever).
[[nodiscard]] bool isRegularFileOrMissing (const juce::File& file);

// True when the file system reports that nothing is at `file`'s path,
// links followed (a dangling link counts as missing). False when something is
// there or the path cannot be examined (no rights, a name too long).
[[nodiscard]] bool isMissing (const juce::File& file);

// Removes the file (or link) at `file`'s path with the current identity's
// rights. False when nothing was removed.
[[nodiscard]] bool removeFile (const juce::File& file);

// An open regular file, read from start to end. The file is opened without
// waiting (a pipe or device never blocks the open) and is refused unless the
// open descriptor is a regular file. Links are followed.
class RegularFileReader
{
public:
    explicit RegularFileReader (const juce::File& file);
    ~RegularFileReader();

    RegularFileReader (const RegularFileReader&) = delete;
    RegularFileReader& operator= (const RegularFileReader&) = delete;

    // False when the file is missing, cannot be opened, or is not a regular file.
    [[nodiscard]] bool isOpen() const { return descriptor >= 0; }

    // The size the file system reports for the open file; 0 when not open.
    [[nodiscard]] long long getSize() const { return size; }

    // Reads up to `maximum` bytes into `buffer`: the number read, 0 at the
    // end, -1 on failure or when not open.
    [[nodiscard]] long long read (void* buffer, size_t maximum);

private:
    int descriptor = -1;
    long long size = 0;
};

// Reads the whole regular file `file` into `bytes`. False, with `bytes`
// emptied, when RegularFileReader refuses it or a read fails.
[[nodiscard]] bool readRegularFile (const juce::File& file, std::string& bytes);

// The files of the folder `folder` (not its sub-folders) whose names match
// the wildcard `pattern` in any case and which are regular files, through
// links, in the order the folder lists them. Empty when the folder cannot be
// listed.
[[nodiscard]] std::vector<juce::File> listRegularFiles (const juce::File& folder, const juce::String& pattern);

// Copies the folder `source` with its files and sub-folders into `target`,
// creating `target` and its missing parents, and replacing files of the same
// names there. Only regular files and folders are copied. A link inside
// `source` is followed only when its target lies inside `source` (and does
// not lead back to a folder being copied); others are passed over. Each file
// is written under a temporary name in its target folder and renamed into
// place; every step works relative to open folder descriptors, so that a
// folder swapped for a link during the copy is never written through. Links
// inside `target` are followed unless the process acts as root. Returns false
// at the first file or folder that could not be written (those before it stay
// copied, and no temporary file is left behind), or when `source` is not a
// folder.
[[nodiscard]] bool copyFolder (const juce::File& source, const juce::File& target);

} // namespace KXFileSystem
