#pragma once

// Open files and folders by descriptor: the one way the tools read what a
// path names. Whatever the identity, only regular files and folders are read
// (pipes, devices and sockets are refused without waiting on them).

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace KXSystem
{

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

    [[nodiscard]] int get() const { return value; }
    [[nodiscard]] bool isValid() const { return value >= 0; }

    // Gives up ownership: the caller closes what is returned.
    [[nodiscard]] int release() { const int v = value; value = -1; return v; }

    // Closes what is held (if anything) and holds `fd`.
    void reset (int fd);

    // A second descriptor of the same open file; empty on failure.
    [[nodiscard]] Descriptor duplicate() const;

private:
    int value = -1;
};

// A descriptor of its own of the open file `fd`; empty on failure.
[[nodiscard]] Descriptor duplicateOf (int fd);

// Opens the folder at `path` (links followed); empty when it is no folder or
// cannot be opened.
[[nodiscard]] Descriptor openFolder (const std::string& path);

// Lets the process hold as many descriptors as its hard limit allows, for
// work whose depth holds one folder open a level. Failure is not reported.
void raiseDescriptorLimit();

// Who owns an open file, and its permissions.
struct FileOwnership
{
    unsigned int owner = 0, group = 0, mode = 0;
};

// An open regular file, read from start to end. The file is opened without
// waiting (a pipe or device never blocks the open) and is refused unless the
// open descriptor is a regular file.
class RegularFileReader
{
public:
    // The file at `file`'s path; links are followed.
    explicit RegularFileReader (const juce::File& file);

    // The entry `name` of the open folder `folder`; a link there is followed.
    RegularFileReader (int folder, const std::string& name);

    // False when the file is missing, cannot be opened, or is not a regular file.
    [[nodiscard]] bool isOpen() const { return descriptor.isValid(); }

    // The size the file system reports for the open file; 0 when not open.
    [[nodiscard]] long long getSize() const { return size; }

    // Reads up to `maximum` bytes into `buffer`: the number read, 0 at the
    // end, -1 on failure or when not open.
    [[nodiscard]] long long read (void* buffer, size_t maximum);

    // The open file's owner, group and permissions; zero when not open.
    [[nodiscard]] const FileOwnership& getOwnership() const { return ownership; }

private:
    void keepIfRegular (int fd);

    Descriptor descriptor;
    long long size = 0;
    FileOwnership ownership;
    bool mayWait = false;   // O_NONBLOCK cleared
};

// Reads the whole regular file `file` into `bytes`. False, with `bytes`
// emptied, when RegularFileReader refuses it or a read fails.
[[nodiscard]] bool readRegularFile (const juce::File& file, std::string& bytes);

// The same for the entry `name` of the open folder `folder` (a link there is
// followed); `ownership`, when given, receives the file's as it was read.
[[nodiscard]] bool readRegularFile (int folder, const std::string& name, std::string& bytes,
                                    FileOwnership* ownership = nullptr);

// Writes all of `size` bytes; false when a write fails.
[[nodiscard]] bool writeAll (int fd, const char* bytes, size_t size);

// The names in the open folder `folder`, in the order it lists them, without
// "." and "..". Empty when it cannot be listed.
[[nodiscard]] std::vector<std::string> namesIn (int folder);

// The names of the entries of the open folder `folder` (not its sub-folders)
// that match the wildcard `pattern` in any case and are regular files,
// through links, in the order the folder lists them.
[[nodiscard]] std::vector<std::string> listRegularFiles (int folder, const juce::String& pattern);

// Kinds of an entry of a folder, not following a link at it.
enum class EntryKind { missing, regularFile, folder, link, other, unknown };

// What `name` is in the open folder `folder`; unknown when it cannot be
// examined (no rights, say).
[[nodiscard]] EntryKind entryKind (int folder, const std::string& name);

// The size of the entry `name` of the open folder `folder`, not following a
// link there; false when it cannot be examined.
[[nodiscard]] bool entrySize (int folder, const std::string& name, long long& size);

// True when the current identity may read and write the entry `name` of the
// open folder `folder`.
[[nodiscard]] bool mayReadAndWrite (int folder, const std::string& name);

// Makes the open folder `folder` the process's working folder for the
// object's lifetime, so that a call given a bare name works in that folder;
// then goes back to the working folder the process had (when the current
// identity may still enter it). isActive() is false when the folder could
// not be entered.
class ScopedWorkingFolder
{
public:
    explicit ScopedWorkingFolder (int folder);
    ~ScopedWorkingFolder();

    ScopedWorkingFolder (const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator= (const ScopedWorkingFolder&) = delete;

    [[nodiscard]] bool isActive() const { return active; }

private:
    bool active = false;
};

// Removes the entry `name` (not a folder) from the open folder `folder`.
// False when nothing was removed.
[[nodiscard]] bool removeEntry (int folder, const std::string& name);

// True when the open folder `folder` is the open folder `ancestor` or lies
// inside it on disk, following the folders above `folder` up to the root.
[[nodiscard]] bool liesWithin (int folder, int ancestor);

// True when the entry `nameA` of the open folder `folderA` and the entry
// `nameB` of `folderB` are one file on disk (the same device and inode, links
// at those names not followed). False when either is missing.
[[nodiscard]] bool isSameFile (int folderA, const std::string& nameA, int folderB, const std::string& nameB);

// A new folder of the process's own, readable by the current identity alone,
// under the system's temporary folder; removed with the files in it when the
// object goes.
class PrivateFolder
{
public:
    PrivateFolder();
    ~PrivateFolder();

    PrivateFolder (const PrivateFolder&) = delete;
    PrivateFolder& operator= (const PrivateFolder&) = delete;

    // False when no folder could be made.
    [[nodiscard]] bool isValid() const { return folder.isValid(); }

    // The folder's descriptor, borrowed.
    [[nodiscard]] int get() const { return folder.get(); }

    // Copies the regular file `name` of the open folder `from` into this
    // folder under the same name. False when it is not a regular file or
    // could not be copied.
    [[nodiscard]] bool copyIn (int from, const std::string& name);

private:
    Descriptor folder;
    std::string path;
};

} // namespace KXSystem
