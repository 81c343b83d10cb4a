#pragma once

#include <juce_core/juce_core.h>

// A path given to a tool as a file: an absolute path as it is, a relative one
// taken against the current working directory.
juce::File fileForPath (const juce::String& path);
