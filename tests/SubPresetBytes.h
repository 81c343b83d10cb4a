#pragma once

// Sub-preset files built byte by byte, the table cases of what reading one
// must give, and the check of such a read.

#include "SubPresetFileReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace subpreset_bytes
{

// The four bytes every sub-preset file starts with.
inline const std::string magic ("\x56\x43\x32\x21", 4);

// `value` as four bytes, least significant first.
inline std::string littleEndian (int32_t value)
{
    const auto u = (uint32_t) value;
    return { (char) (u & 0xff), (char) ((u >> 8) & 0xff), (char) ((u >> 16) & 0xff), (char) ((u >> 24) & 0xff) };
}

// A sub-preset file as the product writes it: magic, length of the text with
// its trailing NUL, the text, the NUL.
inline std::string wrapped (const std::string& xml)
{
    return magic + littleEndian ((int32_t) xml.size() + 1) + xml + std::string (1, '\0');
}

// An info element with every attribute set; read, it gives `warmPad`.
inline const std::string fullInfo = "<info name=\"Warm Pad\" type=\"pad\" uuid=\"u-1\" source=\"0\"/>";

// What a successful read is to give (texts in UTF-8).
struct Expected
{
    std::string name, type, uuid;
    int source;
};

// What reading `fullInfo` gives.
inline const Expected warmPad { "Warm Pad", "pad", "u-1", 0 };

// One row of a table of reads: the file's bytes and what reading them gives.
struct ReaderCase
{
    const char* label;
    std::string bytes;
    std::optional<Expected> expected; // nothing: the reader returns false
};

// A case is shown by its label.
inline void PrintTo (const ReaderCase& c, std::ostream* os) { *os << c.label; }

// A record whose every member differs from anything a case expects, to show
// that a false result leaves it untouched.
inline SubPresetInfo sentinel()
{
    SubPresetInfo info;
    info.name = "sentinel-name";
    info.type = "sentinel-type";
    info.uuid = "sentinel-uuid";
    info.source = 42;
    return info;
}

// Checks that a read of a record that was `sentinel()` returned `ok` as
// `expected` says, and left the record as expected or, on false, untouched.
inline void expectRead (bool ok, const SubPresetInfo& info, const std::optional<Expected>& expected)
{
    ASSERT_EQ (ok, expected.has_value());

    const auto want = expected.value_or (Expected { "sentinel-name", "sentinel-type", "sentinel-uuid", 42 });
    EXPECT_EQ (info.name, juce::String::fromUTF8 (want.name.data(), (int) want.name.size()));
    EXPECT_EQ (info.type, juce::String::fromUTF8 (want.type.data(), (int) want.type.size()));
    EXPECT_EQ (info.uuid, juce::String::fromUTF8 (want.uuid.data(), (int) want.uuid.size()));
    EXPECT_EQ (info.source, want.source);
}

} // namespace subpreset_bytes
