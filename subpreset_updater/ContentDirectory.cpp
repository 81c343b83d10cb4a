#include "ContentDirectory.h"

#include <memory>

namespace
{
    const juce::String orvaneContentDirectoryName ("Orvane Content");
    const juce::String pathsXmlName ("paths.xml");
    const juce::String contentPathTag ("content_path");
    const juce::String contentPathAttribute ("path");

    // `path` as a file: absolute paths as they are, relative ones against the
    // current working directory.
    juce::File fileForPath (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    // The content directory named by the parsed "paths.xml" `document`, or
    // the default one when the document is null (missing, unreadable or not
    // XML) or names the empty text.
    juce::File contentDirectoryNamedBy (const juce::File& dataDirectory, const juce::XmlElement* document)
    {
        const auto defaultContentDirectory = dataDirectory.getChildFile (orvaneContentDirectoryName);

        if (document == nullptr)
            return defaultContentDirectory;

        auto contentPath = dataDirectory.getFullPathName();

        for (auto* child : document->getChildIterator())
            if (child->getTagName().equalsIgnoreCase (contentPathTag))
                contentPath = child->getStringAttribute (contentPathAttribute);

        if (contentPath.isEmpty())
            return defaultContentDirectory;

        return fileForPath (contentPath);
    }

    // The bytes of a "paths.xml" held in memory, read as the XML parser reads
    // the file itself: the document from the bytes, the files it names from
    // beside `pathsFile`. The bytes are borrowed and must outlive the source.
    class PathsXmlDataSource final : public juce::InputSource
    {
    public:
        PathsXmlDataSource (const void* dataToUse, size_t sizeToUse, const juce::File& pathsFileToUse)
            : data (dataToUse), size (sizeToUse), pathsFile (pathsFileToUse) {}

        juce::InputStream* createInputStream() override
        {
            return new juce::MemoryInputStream (data, size, false);
        }

        juce::InputStream* createInputStreamFor (const juce::String& relatedItemPath) override
        {
            return juce::FileInputSource (pathsFile).createInputStreamFor (relatedItemPath);
        }

        juce::int64 hashCode() const override { return pathsFile.hashCode(); }

    private:
        const void* data;
        size_t size;
        juce::File pathsFile;
    };
}

juce::File findContentDirectory (const juce::File& dataDirectory)
{
    const auto pathsFile = dataDirectory.getChildFile (pathsXmlName);

    if (! pathsFile.existsAsFile())
        return contentDirectoryNamedBy (dataDirectory, nullptr);

    const std::unique_ptr<juce::XmlElement> document (juce::XmlDocument::parse (pathsFile));
    return contentDirectoryNamedBy (dataDirectory, document.get());
}

juce::File findContentDirectoryFromPathsXml (const juce::File& dataDirectory, const void* pathsXmlData, size_t size)
{
    static const char noBytes = 0;

    juce::XmlDocument parser { juce::String() };
    parser.setInputSource (new PathsXmlDataSource (pathsXmlData != nullptr ? pathsXmlData : &noBytes,
                                                   pathsXmlData != nullptr ? size : 0,
                                                   dataDirectory.getChildFile (pathsXmlName)));

    const std::unique_ptr<juce::XmlElement> document (parser.getDocumentElement());
    return contentDirectoryNamedBy (dataDirectory, document.get());
}
