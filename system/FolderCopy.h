#pragma once

// Copying a folder tree between open folders.

#include <string>
#include <vector>

namespace KXSystem
{

// How a copy treats links it meets inside the target.
enum class TargetLinks
{
    follow,     // a link to a folder in the target is entered, as the account that owns it could
    refuse      // nothing is entered through a link: what the target holds is what is written
};

// Copies the contents of the open folder `source`, whose resolved path is
// `sourcePath`, into the folder reached from the open folder `targetParent`
// through the names `targetNames` (created when missing, as the current
// identity; an empty list copies into `targetParent` itself), replacing files
// of the same names there. Only regular files and folders are copied. A link
// inside the source is followed only when what it leads to lies inside the
// source and does not lead back to a folder being copied, and a folder is
// entered through links at most once (by device and inode), so the work is
// bounded by the tree itself. Each file is written under a temporary name in
// its target folder and renamed into place; every step works relative to
// open folder descriptors, so that a folder swapped for a link during the
// copy is never written through. Folders more than 2,048 levels deep are not
// copied. Returns false at the first file or folder that could not be written
// or was too deep (those before it stay copied, and no temporary file is left
// behind).
[[nodiscard]] bool copyFolder (int source, const std::string& sourcePath,
                               int targetParent, const std::vector<std::string>& targetNames,
                               TargetLinks targetLinks);

} // namespace KXSystem
