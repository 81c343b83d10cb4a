#pragma once

#include "XmlParserTrace.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// XML parsing for the files the updater reads, by juce::XmlDocument, made
// safe for any bytes. The document, and whether there is one, are those
// juce::XmlDocument gives, except that these texts, which make it read
// outside the text, go round or recurse without end or too deep, or read
// other files, give no document (the parser's course is traced first, see
// XmlParserTrace.h):
//
//  - a text that is not UTF-8 (encoded surrogates allowed): the parser
//    steps over and decodes other bytes differently, and decodes some as
//    ASCII characters ('<', '>', ';', NUL...);
//  - a text where the parser would read an undeclared entity whose name
//    (up to the next ';') starts with '<': "&<" in an element's text or in
//    an attribute value, but not in a comment, a CDATA section or a
//    processing instruction (in an element's text the parser would parse
//    that name as markup);
//  - a text that declares a document type ("<!DOCTYPE", not empty) where
//    the parser would look up a named entity other than the five predefined
//    ones (amp, quot, apos, lt, gt; any case, with ';'): "&" up to the next
//    ';' in an element's text or an attribute value, but not in a comment, a
//    CDATA section, a processing instruction or the declaration (the
//    look-up expands what the declaration declares without bound, and may
//    read the files it names);
//  - a text on which the parser would go round without end: inside an
//    element, a processing instruction ("<?" to "?>") followed, past white
//    space, comments and further processing instructions, by text;
//  - a text whose elements the parser would nest more than 1000 deep (it
//    recurses once a level).
//
// Any text is also handed to the parser with NULs behind it, as it steps a
// little past the end of some texts (an unfinished character reference).

// The XML document in the UTF-8 text of `size` bytes at `text`, read up to
// its first NUL (a byte order mark is an ordinary character): what
// juce::XmlDocument::parse (juce::String::fromUTF8 (text, size)) gives. Null
// when the text is empty or not an XML document. `text` may be null when
// `size` is 0. Reads no file.
[[nodiscard]] std::unique_ptr<juce::XmlElement> parseXmlText (const char* text, size_t size);

// The XML document in a file holding exactly the `size` bytes at `data`:
// what juce::XmlDocument::parse (file) gives for such a file. A UTF-16 byte
// order mark selects UTF-16, a UTF-8 one is skipped; the text ends at its
// first NUL. Null when the data has fewer than 3 bytes or is not an XML
// document. `data` may be null when `size` is 0. Reads no file.
[[nodiscard]] std::unique_ptr<juce::XmlElement> parseXmlFileData (const void* data, size_t size);

// The course of the parser through the text that parseXmlText() parses, for
// the same arguments, without building the document: `givesDocument` is
// true exactly when parseXmlText() gives a document, and the attributes
// gathered are `wanted` of that document (see XmlParserTrace.h). Reads no
// file.
[[nodiscard]] XmlParserTrace traceXmlText (const char* text, size_t size, const XmlChildAttributes& wanted);
