// Feeds each input to the sub-preset reader as the content of a ".pfl" file,
// through both entry points, and stops on any difference between them.

#include "ScratchFiles.h"
#include "SubPresetFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
    bool sameInfo (const SubPresetInfo& a, const SubPresetInfo& b)
    {
        return a.name == b.name && a.type == b.type && a.uuid == b.uuid && a.source == b.source;
    }

    // The same record before each read, so that "left untouched" is compared too.
    SubPresetInfo sentinel()
    {
        SubPresetInfo info;
        info.name = "sentinel";
        info.source = 42;
        return info;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File file = scratchFolder().getChildFile ("input.pfl");

    auto fromData = sentinel();
    const bool dataOk = readSubPresetData (data, size, fromData);

    if (! writeScratchFile (file, data, size))
        std::abort();

    auto fromFile = sentinel();
    const bool fileOk = readSubPresetFile (file, fromFile);

    if (dataOk != fileOk || ! sameInfo (fromData, fromFile))
        std::abort();

    return 0;
}
