#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The identity of one sub-preset, as read from the "info" element of a
// sub-preset file (".pfl").
struct SubPresetInfo
{
    juce::String name;      // "name" attribute; "error" when the attribute is missing
    juce::String type;      // "type" attribute, unchanged; "error" when missing
    juce::String uuid;      // "uuid" attribute, the table key; "error" when missing
    int source = 1;         // atoi of the "source" attribute; 1 when missing
};

// Reads the sub-preset file `file` and fills `info`.
//
// A sub-preset file is a binary wrapper around an XML document: the 4 bytes
// 0x56 0x43 0x32 0x21, a little-endian signed 32-bit text length, then the
// UTF-8 text. The wrapper is valid when the file has at least 9 bytes, the
// magic matches and the length is greater than 0. The text is the
// min(length, size - 8) bytes from offset 8, cut at the first NUL.
//
// The info element is the first direct child of the document element whose
// tag is "info" in any case; its attributes are matched case-sensitively.
// Without an info element the texts are empty and `source` is 1.
//
// Returns false, with `info` untouched, when the file is missing or not a
// regular file, cannot be opened or read in full, is not a valid wrapper, or its
// text is not an XML document (parseXmlText() in XmlParsing.h, which refuses
// a few texts the parser cannot take safely). Returns true with all four
// members set otherwise. Memory use is bounded by the file's real size, never
// by the length the wrapper claims. Writes nothing anywhere.
[[nodiscard]] bool readSubPresetFile (const juce::File& file, SubPresetInfo& info);

// readSubPresetFile() for the entry `name` of the open folder `folder`.
[[nodiscard]] bool readSubPresetFile (int folder, const std::string& name, SubPresetInfo& info);

// Reads the `size` bytes at `data` as the whole content of a sub-preset file
// and fills `info`, by the rules of readSubPresetFile(): true, false and the
// members set are what readSubPresetFile() gives for a file holding exactly
// these bytes. `data` may be null when `size` is 0; it is only read, and only
// within its `size` bytes.
[[nodiscard]] bool readSubPresetData (const void* data, size_t size, SubPresetInfo& info);
