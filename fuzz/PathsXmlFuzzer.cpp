// Feeds each input as the content of "paths.xml" to the content directory
// look-up, from memory and from the file, and stops on any difference. Also
// checks the parser's trace, which the parsing relies on, against the
// document parsed: it ends, and its nesting is the document's depth.

#include "ContentDirectory.h"
#include "ScratchFiles.h"
#include "XmlParserTrace.h"
#include "XmlParsing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    // Elements on the longest path from `element` down, `element` included.
    size_t depthOf (const juce::XmlElement& element)
    {
        size_t deepestChild = 0;

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepestChild = juce::jmax (deepestChild, depthOf (*child));

        return deepestChild + 1;
    }

    void checkParserTrace (const uint8_t* data, size_t size)
    {
        // Texts with a byte order mark are converted or cut first.
        if (size < 2 || data[0] >= 0xef)
            return;

        const auto document = parseXmlFileData (data, size);

        if (document == nullptr)
            return;

        std::string text (reinterpret_cast<const char*> (data), size);
        text.resize (std::strlen (text.c_str()));
        text.append (8, '\0');

        const auto trace = traceXmlParser (juce::CharPointer_UTF8 (text.data()), 100000);

        if (trace.verdict != XmlParserVerdict::ends || trace.deepestNesting != depthOf (*document))
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::File dataDirectory = [] {
        const auto folder = scratchFolder().getChildFile ("data");
        (void) folder.createDirectory();
        return folder;
    }();
    static const juce::File pathsFile = dataDirectory.getChildFile ("paths.xml");

    if (! writeScratchFile (pathsFile, data, size))
        std::abort();

    const auto fromData = findContentDirectoryFromPathsXml (dataDirectory, data, size);
    const auto fromFile = findContentDirectory (dataDirectory);

    if (fromData.getFullPathName() != fromFile.getFullPathName())
        std::abort();

    checkParserTrace (data, size);
    return 0;
}
