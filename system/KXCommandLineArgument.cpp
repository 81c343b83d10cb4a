/*
 * Checks bytes for well-formed UTF-8 and turns a command-line argument into text only when they
 * pass, so an argument is either decoded exactly or refused.
 */
#include "KXCommandLineArgument.h"

#include <cstdint>
#include <cstring>

bool isValidUtf8 (const char* bytes, size_t length, bool allowEncodedSurrogates)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    size_t i = 0;

    while (i < length)
    {
        // Runs of ASCII, sixteen bytes at a time.
        for (uint64_t words[2] = {}; length - i >= sizeof (words); i += sizeof (words))
        {
            std::memcpy (words, s + i, sizeof (words));

            if (((words[0] | words[1]) & 0x8080808080808080ull) != 0)
                break;
        }

        if (i == length)
            break;

        const unsigned char c = s[i];
        size_t extra = 0;
        unsigned int lowest = 0;
        unsigned int codePoint = 0;

        // Lead bytes 0xc0-0xdf, 0xe0-0xef and 0xf0-0xf7 start sequences of two, three and four
        // bytes; continuation bytes and 0xf8 and up cannot lead.
        if (c < 0x80)       { ++i; continue; }
        else if ((c & 0xe0) == 0xc0) { extra = 1; lowest = 0x80;    codePoint = c & 0x1fu; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; lowest = 0x800;   codePoint = c & 0x0fu; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; lowest = 0x10000; codePoint = c & 0x07u; }
        else return false;

        // The lead byte and all of its continuation bytes must lie before `length`.
        if (length - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (s[i + k] & 0x3fu);
        }

        const bool isSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

        // `lowest` rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (codePoint < lowest || codePoint > 0x10ffff || (isSurrogate && ! allowEncodedSurrogates))
            return false;

        i += extra + 1;
    }

    return true;
}

bool commandLineArgument (const char* bytes, juce::String& text)
{
    if (bytes == nullptr)
    {
        text = {};
        return true;
    }

    const size_t length = std::strlen (bytes);

    if (! isValidUtf8 (bytes, length))
        return false;

    text = juce::String::fromUTF8 (bytes, (int) length);
    return true;
}
