#include "KXPaths.h"

#include <sys/stat.h>

juce::File fileForPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool isSameFileOnDisk (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};

    if (stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;

    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
