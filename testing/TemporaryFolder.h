#pragma once

// Temporary folders of one's own, for the tests and the fuzz targets alike.

#include <string>

namespace temporary_files
{

// The system's folder for temporary files: $TMPDIR when set and not empty,
// else "/tmp".
std::string systemFolder();

// A new folder below `parent`, named `prefix` and six random characters and
// made atomically (mkdtemp), so that runs in parallel never share one;
// deleted with everything below it (links not followed) when the object goes.
class Folder
{
public:
    Folder (const std::string& parent, const std::string& prefix);
    ~Folder();

    Folder (const Folder&) = delete;
    Folder& operator= (const Folder&) = delete;

    // False when the folder could not be made; path() is then empty.
    [[nodiscard]] bool exists() const { return ! folder.empty(); }

    const std::string& path() const { return folder; }

private:
    std::string folder;
};

} // namespace temporary_files
