/*
 * Resolves tool path arguments against the working directory, and compares two files by their
 * identity on disk through std::filesystem::equivalent.
 */
#include "KXPaths.h"

#include <filesystem>
#include <system_error>

juce::File fileForPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFileOnDisk (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                   b.getFullPathName().toStdString(), error);
    // The error_code overload of equivalent does not throw, so any reported error counts as a
    // different file rather than escaping as an exception.
    return same && ! error;
}
