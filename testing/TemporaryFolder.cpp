/*
 * Makes a uniquely named temporary folder with mkdtemp and deletes it with everything below it
 * when the object is destroyed; when creation fails, the path stays empty.
 */
#include "TemporaryFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace temporary_files
{

std::string systemFolder()
{
    const char* folder = getenv ("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

Folder::Folder (const std::string& parent, const std::string& prefix)
{
    // mkdtemp rewrites the trailing XXXXXX in place, so `pattern` ends up holding the name of the
    // folder it made.
    std::string pattern = (std::filesystem::path (parent) / (prefix + "XXXXXX")).string();

    if (mkdtemp (pattern.data()) != nullptr)
        folder = pattern;
}

Folder::~Folder()
{
    if (exists())
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing, and a removal that fails is
        // ignored.
        std::filesystem::remove_all (folder, ignored);
    }
}

} // namespace temporary_files
