/*
 * Gives the fuzzers one scratch folder per process and writes input bytes to files in it with
 * stdio, so an empty input still leaves an empty file.
 */
#include "ScratchFiles.h"
#include "TemporaryFolder.h"

#include <cstdio>
#include <memory>

namespace
{
    struct FileCloser
    {
        void operator() (std::FILE* f) const { std::fclose (f); }
    };
}

const juce::File& scratchFolder()
{
    static const temporary_files::Folder processFolder (temporary_files::systemFolder(), "orvane-fuzz-");
    // When the folder could not be made, this picks a name under the system folder that does not
    // exist yet, so later writes into it fail.
    static const juce::File folder = processFolder.exists()
                                         ? juce::File (juce::String (processFolder.path()))
                                         : juce::File (juce::String (temporary_files::systemFolder()))
                                               .getNonexistentChildFile ("orvane-fuzz-unmade", {}, false);
    return folder;
}

bool writeScratchFile (const juce::File& file, const void* data, size_t size)
{
    std::unique_ptr<std::FILE, FileCloser> f (std::fopen (file.getFullPathName().toRawUTF8(), "wb"));

    if (f == nullptr)
        return false;

    if (size > 0 && std::fwrite (data, 1, size, f.get()) != size)
        return false;

    // Releasing first keeps the deleter from closing the file a second time, and fclose's result
    // reports write errors that show up only on flush.
    return std::fclose (f.release()) == 0;
}
