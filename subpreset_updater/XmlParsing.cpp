#include "XmlParsing.h"
#include "XmlParserTrace.h"

#include "KXCommandLineArgument.h"

#include <cstring>
#include <string>

namespace
{
    // NULs behind the text: more than the parser steps past the end of a
    // UTF-8 text (by an unfinished character reference at its end).
    constexpr size_t guardSize = 8;

    // The deepest nesting of elements parsed; the parser recurses once for
    // each level, and a few tens of thousands exhaust a common stack.
    constexpr size_t maximumNesting = 1000;

    // The UTF-8 text of `size` bytes at `text`, up to its first NUL, with
    // NULs behind it; empty when the parser gives nothing for it: the empty
    // text, and those it cannot take. Only on UTF-8 does it step over and
    // decode every character alike and see every ASCII character as its own
    // byte.
    std::string guardedText (const char* text, size_t size)
    {
        if (text == nullptr)
            return {};

        if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, size)))
            size = (size_t) (nul - text);

        if (size == 0 || ! isValidUtf8 (text, size, true))
            return {};

        std::string buffer;
        buffer.reserve (size + guardSize);
        buffer.assign (text, size);
        buffer.append (guardSize, '\0');
        return buffer;
    }

    bool tracedWithin (const XmlParserTrace& trace)
    {
        return trace.verdict == XmlParserVerdict::ends && trace.deepestNesting <= maximumNesting;
    }

    // Parses the UTF-8 text of `size` bytes at `text` up to its first NUL.
    std::unique_ptr<juce::XmlElement> parseUtf8 (const char* text, size_t size)
    {
        auto buffer = guardedText (text, size);

        if (buffer.empty())
            return nullptr;

        // A string built from a range of its own encoding keeps every byte of
        // the range, the NULs behind the text included.
        const juce::String guarded (juce::CharPointer_UTF8 (buffer.data()),
                                    juce::CharPointer_UTF8 (buffer.data() + buffer.size()));
        buffer = std::string();

        if (! tracedWithin (traceXmlParser (guarded.getCharPointer().getAddress(), maximumNesting)))
            return nullptr;

        return juce::XmlDocument (guarded).getDocumentElement();
    }
}

XmlParserTrace traceXmlText (const char* text, size_t size, const XmlChildAttributes& wanted)
{
    const auto buffer = guardedText (text, size);

    if (buffer.empty())
        return {};

    return traceXmlParser (buffer.data(), maximumNesting, &wanted);
}

std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t size)
{
    return parseUtf8 (text, size);
}

std::unique_ptr<juce::XmlElement> parseXmlFileData (const void* data, size_t size)
{
    // As juce::XmlDocument reads a file: nothing to parse below 3 bytes, a
    // UTF-16 text converted with the NUL it appends, otherwise UTF-8 after
    // an optional byte order mark.
    if (data == nullptr || size <= 2)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
        || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes))
    {
        juce::MemoryBlock withNul (data, size);
        withNul.append ("", 1);
        const auto converted = juce::String::createStringFromData (withNul.getData(), (int) withNul.getSize());
        return parseUtf8 (converted.toRawUTF8(), converted.getNumBytesAsUTF8());
    }

    if (juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return parseUtf8 (bytes + 3, size - 3);

    return parseUtf8 (bytes, size);
}
