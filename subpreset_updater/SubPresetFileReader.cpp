#include "SubPresetFileReader.h"
#include "XmlParsing.h"

#include "Descriptor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    constexpr unsigned char wrapperMagic[4] = { 0x56, 0x43, 0x32, 0x21 };
    constexpr size_t headerSize = 8;

    // The text length announced by the wrapper whose first `size` bytes are at
    // `bytes`; 0 when the header is incomplete, its magic differs or the
    // announced length is not greater than 0.
    size_t announcedLength (const char* bytes, size_t size)
    {
        if (size < headerSize || std::memcmp (bytes, wrapperMagic, sizeof (wrapperMagic)) != 0)
            return 0;

        const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        return length > 0 ? (size_t) length : 0;
    }

    // How many bytes of the file are worth keeping once the header is known:
    // the header and the text the header announces (the file may hold less).
    // Only the header is kept while it is incomplete or not a valid wrapper.
    size_t bytesToKeep (const std::string& kept)
    {
        return headerSize + announcedLength (kept.data(), kept.size());
    }

    // Reads the file open in `reader` to its end, keeping only the bytes that bytesToKeep()
    // allows in `kept`. False when the file is not a regular file, cannot be
    // opened or read, or the number of bytes read differs from the size the
    // file system reports for the open file.
    bool readWrapperBytes (KXSystem::RegularFileReader& reader, std::string& kept)
    {
        if (! reader.isOpen())
            return false;

        char chunk[65536];
        long long total = 0;

        for (;;)
        {
            const auto got = (int) reader.read (chunk, sizeof (chunk));

            if (got < 0)
                return false;

            if (got == 0)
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

            // A read that gave less than asked for met the end of the file;
            // when that is where the file system said it was, the read that
            // would give 0 is not needed.
            if ((size_t) got < sizeof (chunk) && total == reader.getSize())
                break;
        }

        return total == reader.getSize();
    }

    // Where the XML text of a valid wrapper whose first `size` bytes are at
    // `bytes` (the whole file, or at least its first bytesToKeep() bytes)
    // starts, and its length up to the first NUL; false when the bytes are not
    // a valid wrapper.
    bool findText (const char* bytes, size_t size, const char*& text, size_t& textLength)
    {
        const size_t length = announcedLength (bytes, size);

        if (size < headerSize + 1 || length == 0)
            return false;

        text = bytes + headerSize;
        const size_t available = juce::jmin (size - headerSize, length);
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, available));
        textLength = nul != nullptr ? (size_t) (nul - text) : available;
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

    // The info element's attributes, in the order of SubPresetInfo.
    const XmlChildAttributes infoAttributes { "info", { "name", "type", "uuid", "source" } };

    // Fills `info` from the XML text of a valid wrapper; false, with `info`
    // untouched, when the text is not an XML document. The document is
    // traced, not built: only the info element's attributes are needed.
    bool readInfo (const char* text, size_t textLength, SubPresetInfo& info)
    {
        auto trace = traceXmlText (text, textLength, infoAttributes);

        if (! trace.givesDocument)
            return false;

        SubPresetInfo result;
        result.source = 1;

        if (trace.foundChild)
        {
            auto& values = trace.attributeValues;
            result.name = values[0] ? std::move (*values[0]) : juce::String ("error");
            result.type = values[1] ? std::move (*values[1]) : juce::String ("error");
            result.uuid = values[2] ? std::move (*values[2]) : juce::String ("error");

            if (values[3])
                result.source = sourceNumberOf (*values[3]);
        }

        info = std::move (result);
        return true;
    }
}

namespace
{
    bool readOpenSubPresetFile (KXSystem::RegularFileReader& reader, SubPresetInfo& info)
    {
        // Only the bytes the wrapper can use are kept, so that memory follows
        // the file's real size, never the length the wrapper claims.
        std::string kept;
        return readWrapperBytes (reader, kept) && readSubPresetData (kept.data(), kept.size(), info);
    }
}

bool readSubPresetFile (const juce::File& file, SubPresetInfo& info)
{
    KXSystem::RegularFileReader reader (file);
    return readOpenSubPresetFile (reader, info);
}

bool readSubPresetFile (int folder, const std::string& name, SubPresetInfo& info)
{
    KXSystem::RegularFileReader reader (folder, name);
    return readOpenSubPresetFile (reader, info);
}

bool readSubPresetData (const void* data, size_t size, SubPresetInfo& info)
{
    const char* text = nullptr;
    size_t textLength = 0;

    if (data == nullptr || ! findText (static_cast<const char*> (data), size, text, textLength))
        return false;

    return readInfo (text, textLength, info);
}
