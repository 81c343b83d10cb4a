#pragma once

#include <juce_core/juce_core.h>

// A path given to a tool as a file: an absolute path as it is, a relative one
// taken against the current working directory.
juce::File fileForPath (const juce::String& path);

// True when `a` and `b` lead to the same file or directory on disk (the same
// device and inode): the same path, another spelling of it, or a symbolic or
// hard link. False when either does not exist.
bool isSameFileOnDisk (const juce::File& a, const juce::File& b);
