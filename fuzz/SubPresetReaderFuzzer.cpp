// Feeds each input to the sub-preset reader as the content of a ".pfl" file,
// through both entry points, and stops on any difference between them. Each
// input is also read as the XML text of a sub-preset file, and the reader's
// trace must give what the document built for it gives.

#include "DocumentReading.h"
#include "ScratchFiles.h"
#include "SubPresetFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

    // The input as the text of a file that holds it (a length past the text
    // reads up to the file's end).
    const std::string text (reinterpret_cast<const char*> (data), size);
    std::string wrapper ("\x56\x43\x32\x21\xff\xff\xff\x7f", 8);
    wrapper += text;

    auto traced = sentinel();
    const bool tracedOk = readSubPresetData (wrapper.data(), wrapper.size(), traced);
    const auto fromDocument = readFromDocument (text);

    if (tracedOk != fromDocument.has_value() || (tracedOk && ! sameInfo (traced, *fromDocument)))
        std::abort();

    return 0;
}
