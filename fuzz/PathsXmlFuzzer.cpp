// Feeds each input as the content of "paths.xml" to the content directory
// look-up, from memory and from the file, and stops on any difference.

#include "ContentDirectory.h"
#include "ScratchFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File dataDirectory = [] {
        const auto folder = scratchFolder().getChildFile ("data");
        (void) folder.createDirectory();
        return folder;
    }();
    static const juce::File pathsFile = dataDirectory.getChildFile ("paths.xml");

    // Written first: a document may name "paths.xml" itself as a related file,
    // which both look-ups must then find holding this input.
    if (! writeScratchFile (pathsFile, data, size))
        std::abort();

    const auto fromData = findContentDirectoryFromPathsXml (dataDirectory, data, size);
    const auto fromFile = findContentDirectory (dataDirectory);

    if (fromData.getFullPathName() != fromFile.getFullPathName())
        std::abort();

    return 0;
}
