#pragma once

// The reading of a sub-preset's text from the whole document that
// juce::XmlDocument builds for it: what the reader's trace must agree with.
// Shared by the tests and the reader's fuzz target.

#include "SubPresetFileReader.h"
#include "XmlParsing.h"

#include <cstdlib>
#include <optional>
#include <string>

// The info that the document built for the XML `text` gives (the first
// child of the document element named "info" in any case); nothing when the
// parser gives no document.
inline std::optional<SubPresetInfo> readFromDocument (const std::string& text)
{
    const auto document = parseXmlText (text.data(), text.size());

    if (document == nullptr)
        return std::nullopt;

    SubPresetInfo info;

    for (auto* child : document->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("info"))
        {
            info.name = child->getStringAttribute ("name", "error");
            info.type = child->getStringAttribute ("type", "error");
            info.uuid = child->getStringAttribute ("uuid", "error");

            if (child->hasAttribute ("source"))
                info.source = (int) std::strtol (child->getStringAttribute ("source").toRawUTF8(), nullptr, 10);

            break;
        }
    }

    return info;
}
