#pragma once

#include "PathControl.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// The data directory's own content directory, "Orvane Content" in it, which
// holds the default "SubPresets" folder.
[[nodiscard]] juce::File defaultContentDirectory (const juce::File& dataDirectory);

// The content directory of the data directory `dataDirectory`, which holds
// the sub-preset folder "SubPresets" the updater registers.
//
// "paths.xml" in the data directory names it by the "path" attribute of the
// last direct child of its document element tagged "content_path" in any
// case (attribute names are matched case-sensitively; a child without the
// attribute names the empty text). With no such child it is the data
// directory itself. A relative path is taken against the current working
// directory.
//
// The data directory's "Orvane Content" is returned when "paths.xml" is
// missing, is not a regular file, cannot be opened, or does not parse as XML
// (parseXmlFileData() in XmlParsing.h: fewer than 3 bytes, byte order marks
// honoured, the text ends at its first NUL, and a few texts the parser cannot
// take safely are refused), or when it names the empty text. Never fails otherwise; the directory returned need not
// exist. Reads "paths.xml" only; writes nothing.
[[nodiscard]] juce::File findContentDirectory (const juce::File& dataDirectory);

// findContentDirectory() for the data directory `dataDirectory` open as
// `dataFolder` (borrowed): "paths.xml" is read relative to it. When a
// "paths.xml" was read, `chosenBy` gains whoever may write it (its owner, its
// group's members or everyone, by its permissions): they chose the folder it
// names.
[[nodiscard]] juce::File findContentDirectory (const juce::File& dataDirectory, int dataFolder,
                                               KXSystem::Control& chosenBy);

// findContentDirectory() for a "paths.xml" in `dataDirectory` holding exactly
// the `size` bytes at `pathsXmlData` (which is only read, within those bytes,
// and may be null when `size` is 0), whatever is on disk. Reads no file.
[[nodiscard]] juce::File findContentDirectoryFromPathsXml (const juce::File& dataDirectory,
                                                           const void* pathsXmlData, size_t size);
