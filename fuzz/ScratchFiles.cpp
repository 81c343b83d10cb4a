#include "ScratchFiles.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{
    class ProcessFolder
    {
    public:
        ProcessFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvane-fuzz-" + juce::String ((int) getpid()), {}, false))
        {
            (void) folder.createDirectory();
        }

        ~ProcessFolder() { (void) folder.deleteRecursively(); }

        ProcessFolder (const ProcessFolder&) = delete;
        ProcessFolder& operator= (const ProcessFolder&) = delete;

        const juce::File folder;
    };

    struct FileCloser
    {
        void operator() (std::FILE* f) const { std::fclose (f); }
    };
}

const juce::File& scratchFolder()
{
    static const ProcessFolder processFolder;
    return processFolder.folder;
}

bool writeScratchFile (const juce::File& file, const void* data, size_t size)
{
    std::unique_ptr<std::FILE, FileCloser> f (std::fopen (file.getFullPathName().toRawUTF8(), "wb"));

    if (f == nullptr)
        return false;

    if (size > 0 && std::fwrite (data, 1, size, f.get()) != size)
        return false;

    return std::fclose (f.release()) == 0;
}
