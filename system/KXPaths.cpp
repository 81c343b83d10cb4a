/*
 * Resolves a tool's path argument against the current working directory.
 */
#include "KXPaths.h"

juce::File fileForPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
