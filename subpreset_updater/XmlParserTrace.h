#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>

// How juce::XmlDocument's course through a text ends. Past anything but
// `ends` the trace no longer follows the parser, and nothing further is
// traced.
enum class XmlParserVerdict
{
    // The parser comes to an end without any of the below.
    ends,

    // The parser would go round without end: inside an element, a
    // processing instruction followed, past white space, comments and
    // further processing instructions, by text.
    goesRoundWithoutEnd,

    // The parser would read an undeclared entity whose name starts with '<'
    // (the text "&<" in an element's text or an attribute value, not in a
    // comment, a CDATA section or a processing instruction). In an element's
    // text JUCE parses such a name as markup, outside the text.
    expandsEntityAsMarkup,

    // The parser would look an entity up in the text's document type
    // declaration: the text declares a document type with anything in it
    // ("<!DOCTYPE" first in the text past white space, comments and
    // processing instructions), and the parser reads a named entity other
    // than the five predefined ones ('&' up to the next ';' anywhere further
    // on) in an element's text or an attribute value. Not in a comment, a
    // CDATA section, a processing instruction or the declaration itself, and
    // not past the document element. The look-up may read the files the
    // declaration names and expands what it declares without bound.
    looksUpEntityInDocumentType
};

// Attributes to gather on the way: those of the first child of the document
// element whose tag name equals `childTag` ignoring case (as
// XmlElement::getTagName().equalsIgnoreCase does), looked up by name as
// XmlElement::getStringAttribute does. Every name is ASCII; unused names are
// null. The pointers are borrowed for the call.
struct XmlChildAttributes
{
    static constexpr size_t maximumNames = 4;

    const char* childTag = nullptr;
    std::array<const char*, maximumNames> attributeNames {};
};

// The course juce::XmlDocument of juce_core 7.0.5 takes through a text,
// found without building a document, with a fixed amount of stack and, but
// for the gathered attribute values, no heap (XmlParserTrace.cpp names the
// JUCE functions it follows).
struct XmlParserTrace
{
    // The largest number of elements the parser has open at once (each one
    // a level of recursion in it; an element without children is open while
    // its tag is read), which is the depth of the document it builds, the
    // document element counting 1. 0 when it finds no document element.
    // Counting stops past the limit given, and that limit + 1 is given then.
    size_t deepestNesting = 0;

    // How the course ends.
    XmlParserVerdict verdict = XmlParserVerdict::ends;

    // True when the verdict is `ends`, the nesting is within the limit and
    // juce::XmlDocument::getDocumentElement() gives an element for the text;
    // false otherwise.
    bool givesDocument = false;

    // For the attributes asked for: whether the child was found, and the
    // value each name has in it (XmlElement::getStringAttribute), empty when
    // the child lacks it. Meaningful only when `givesDocument` is true.
    bool foundChild = false;
    std::array<std::optional<juce::String>, XmlChildAttributes::maximumNames> attributeValues;
};

// Traces the parser through `text`, NUL-terminated with at least 8 further
// NULs behind it (the parser steps a little past the end of some texts), up
// to `nestingLimit` levels of nesting, gathering `wanted` when it is not
// null. `text` must be UTF-8 with encoded surrogates allowed (see
// XmlParsing.h); the trace is exact for such texts up to the point where it
// stops.
[[nodiscard]] XmlParserTrace traceXmlParser (const char* text, size_t nestingLimit,
                                             const XmlChildAttributes* wanted = nullptr);
