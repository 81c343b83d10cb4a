#include "SubPresetFileReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    constexpr unsigned char wrapperMagic[4] = { 0x56, 0x43, 0x32, 0x21 };
    constexpr size_t headerSize = 8;

    // The signed 32-bit little-endian value at `bytes`.
    int32_t readLittleEndianInt32 (const char* bytes)
    {
        uint32_t value = 0;

        for (int i = 3; i >= 0; --i)
            value = (value << 8) | (uint32_t) (unsigned char) bytes[i];

        return (int32_t) value;
    }

    // How many bytes of the file are worth keeping once the header is known:
    // the header and the text the header announces (the file may hold less).
    // Only the header is kept while it is incomplete or not a valid wrapper.
    size_t bytesToKeep (const std::string& kept)
    {
        if (kept.size() < headerSize || std::memcmp (kept.data(), wrapperMagic, sizeof (wrapperMagic)) != 0)
            return headerSize;

        const int32_t length = readLittleEndianInt32 (kept.data() + 4);
        return length > 0 ? headerSize + (size_t) length : headerSize;
    }

    // Reads `file` to its end, keeping only the bytes that bytesToKeep()
    // allows in `kept`. False when the file cannot be opened or the number of
    // bytes read differs from the size the file system reports.
    bool readWrapperBytes (const juce::File& file, std::string& kept)
    {
        const juce::int64 expectedSize = file.getSize();
        juce::FileInputStream stream (file);

        if (stream.failedToOpen())
            return false;

        char chunk[65536];
        juce::int64 total = 0;

        for (;;)
        {
            const int got = stream.read (chunk, (int) sizeof (chunk));

            if (got <= 0)
                break;

            total += got;

            for (int used = 0; used < got;)
            {
                const size_t limit = bytesToKeep (kept);

                if (kept.size() >= limit)
                    break;

                const size_t take = juce::jmin ((size_t) (got - used), limit - kept.size());
                kept.append (chunk + used, take);
                used += (int) take;
            }
        }

        return total == expectedSize;
    }

    // The XML text of a valid wrapper held in `kept` (the whole file, or its
    // first bytesToKeep() bytes); false when the bytes are not a valid wrapper.
    bool unwrapText (const std::string& kept, juce::String& text)
    {
        if (kept.size() < headerSize + 1 || bytesToKeep (kept) == headerSize)
            return false;

        const char* start = kept.data() + headerSize;
        const size_t available = kept.size() - headerSize;
        const auto* nul = static_cast<const char*> (std::memchr (start, 0, available));
        const size_t length = nul != nullptr ? (size_t) (nul - start) : available;

        text = juce::String::fromUTF8 (start, (int) length);
        return true;
    }

    // The standard atoi conversion (leading blanks, optional sign, digits up
    // to the first other character, 0 without digits), narrowed to int as
    // atoi does on LP64 platforms, but without its undefined behaviour for
    // out-of-range texts.
    int sourceNumberOf (const juce::String& text)
    {
        return (int) std::strtol (text.toRawUTF8(), nullptr, 10);
    }
}

bool readSubPresetFile (const juce::File& file, SubPresetInfo& info)
{
    if (! file.existsAsFile())
        return false;

    std::string kept;

    if (! readWrapperBytes (file, kept))
        return false;

    juce::String text;

    if (! unwrapText (kept, text))
        return false;

    kept.clear();
    kept.shrink_to_fit();

    const std::unique_ptr<juce::XmlElement> document (juce::XmlDocument::parse (text));

    if (document == nullptr)
        return false;

    SubPresetInfo result;
    result.source = 1;

    const juce::XmlElement* infoElement = nullptr;

    for (auto* child : document->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("info"))
        {
            infoElement = child;
            break;
        }
    }

    if (infoElement != nullptr)
    {
        result.name = infoElement->getStringAttribute ("name", "error");
        result.type = infoElement->getStringAttribute ("type", "error");
        result.uuid = infoElement->getStringAttribute ("uuid", "error");

        if (infoElement->hasAttribute ("source"))
            result.source = sourceNumberOf (infoElement->getStringAttribute ("source"));
    }

    info = result;
    return true;
}
