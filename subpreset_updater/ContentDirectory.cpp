/*
 * Finds the content directory for a data directory from its "paths.xml". The file is read relative
 * to the open data folder, and its writers are added to the caller's Control. The parsed document
 * is then searched for a content_path child. A missing or unparsable file, or an empty path, falls
 * back to "Orvane Content" inside the data directory.
 */
#include "ContentDirectory.h"
#include "XmlParsing.h"

#include "KXPaths.h"

#include "Descriptor.h"

#include <string>

namespace
{
    const juce::String orvaneContentDirectoryName ("Orvane Content");
    const juce::String pathsXmlName ("paths.xml");
    const juce::String contentPathTag ("content_path");
    const juce::String contentPathAttribute ("path");

    // The content directory named by the parsed "paths.xml" `document`, or
    // the default one when the document is null (missing, unreadable or not
    // XML) or names the empty text.
    juce::File contentDirectoryNamedBy (const juce::File& dataDirectory, const juce::XmlElement* document)
    {
        if (document == nullptr)
            return defaultContentDirectory (dataDirectory);

        // Starts as the data directory, so a document with no content_path child names the data
        // directory itself rather than the default.
        auto contentPath = dataDirectory.getFullPathName();

        // Each matching child overwrites contentPath, so the last one wins; a child without the
        // attribute leaves it empty, which then falls back to the default.
        for (auto* child : document->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (contentPathTag))
                contentPath = child->getStringAttribute (contentPathAttribute);

        if (contentPath.isEmpty())
            return defaultContentDirectory (dataDirectory);

        return fileForPath (contentPath);
    }
}

juce::File defaultContentDirectory (const juce::File& dataDirectory)
{
    return dataDirectory.getChildFile (orvaneContentDirectoryName);
}

juce::File findContentDirectory (const juce::File& dataDirectory)
{
    const auto folder = KXSystem::openFolder (dataDirectory.getFullPathName().toStdString());
    // chosenBy is local and dropped on return, so this overload reports no writers.
    KXSystem::Control chosenBy;
    return findContentDirectory (dataDirectory, folder.get(), chosenBy);
}

juce::File findContentDirectory (const juce::File& dataDirectory, int dataFolder, KXSystem::Control& chosenBy)
{
    std::string bytes;
    KXSystem::FileOwnership writers;

    // On a failed read no writers are added, since no file chose the directory.
    if (! KXSystem::readRegularFile (dataFolder, pathsXmlName.toStdString(), bytes, &writers))
        return contentDirectoryNamedBy (dataDirectory, nullptr);

    chosenBy.addWriters ((uid_t) writers.owner, (gid_t) writers.group, (mode_t) writers.mode);
    return findContentDirectoryFromPathsXml (dataDirectory, bytes.data(), bytes.size());
}

juce::File findContentDirectoryFromPathsXml (const juce::File& dataDirectory, const void* pathsXmlData, size_t size)
{
    const auto document = parseXmlFileData (pathsXmlData, size);
    return contentDirectoryNamedBy (dataDirectory, document.get());
}
