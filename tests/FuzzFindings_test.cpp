// Inputs found by fuzzing the sub-preset reader and the content directory
// look-up, and the edges of the texts the XML parsing refuses. Each case is
// run through the file and the in-memory entry point, which must agree.

#include "SubPresetBytes.h"
#include "TestSupport.h"

#include "ContentDirectory.h"
#include "SubPresetFileReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace
{
    using testing_support::TemporaryFolder;
    using testing_support::writeBytes;

    using namespace subpreset_bytes;

    // Built with the count constructor because a std::string made from a NUL literal would stop at
    // the NUL and be empty; TextEndsAtNul appends it to put a NUL byte inside the text.
    const std::string nul (1, '\0');

    // The wrapper with the text as its last bytes, no NUL after it.
    std::string wrappedWithoutNul (const std::string& xml)
    {
        // The length written counts the XML alone and nothing follows it, so the last byte of the
        // input is the last byte of the text; UnfinishedHexReferenceAtEnd uses this to end the
        // input in the middle of a reference.
        return magic + littleEndian ((int32_t) xml.size()) + xml;
    }

    // Gives an empty string when times is zero or negative, since the loop never runs.
    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    // `levels` elements, each inside the one before.
    std::string nested (const std::string& tag, int levels)
    {
        // All openings come before all closings, so nested ("g", 2) gives <g><g></g></g>: levels
        // deep rather than side by side.
        return repeated ("<" + tag + ">", levels) + repeated ("</" + tag + ">", levels);
    }

    std::string withInfo (const std::string& before, const std::string& after = {})
    {
        // The complete info element sits inside a p root with before ahead of it and after behind
        // it, so each case only varies what surrounds an otherwise valid sub-preset.
        return wrapped ("<p>" + before + fullInfo + after + "</p>");
    }

    // `withInfo` behind a document type declaration.
    std::string withDocumentType (const std::string& before, const std::string& after = {})
    {
        return wrapped ("<!DOCTYPE preset><p>" + before + fullInfo + after + "</p>");
    }

    Expected warmPadNamed (const std::string& name)
    {
        // Fields follow the order name, type, uuid, source, matching the attributes infoNamed
        // writes, so a case built from infoNamed (x) that reads should yield warmPadNamed (x).
        return { name, "pad", "u-1", 0 };
    }

    std::string infoNamed (const std::string& name)
    {
        // The name goes in unescaped, so cases can put markup, entities or raw bytes into the
        // attribute value; a double quote in it would end the value early.
        return "<info name=\"" + name + "\" type=\"pad\" uuid=\"u-1\" source=\"0\"/>";
    }

    // Each row gives a label, the bytes of a sub-preset file and what reading them must give,
    // where std::nullopt means the reader must refuse the input. The nesting rows fix the depth:
    // with the info inside p, 999 further levels are read and 1000 are refused, while markup
    // inside an attribute value and elements side by side do not count as depth.
    const ReaderCase readerCases[] = {
        // Found by fuzzing: the parser read past the text.
        { "UnfinishedHexReferenceAtEnd", wrappedWithoutNul ("<p>" + fullInfo + "&#x"), std::nullopt },
        { "UnfinishedHexReferenceBeforeNul", wrapped ("<p>" + fullInfo + "&#x"), std::nullopt },
        { "CutSequencesBeforeEntity", withInfo ("\xf9\xf9\xf9&\xf9#\xf9\xf9"), std::nullopt },
        { "StrayContinuationByteInDocumentType", wrapped ("<!DOCTYPE\xbe>"), std::nullopt },
        { "OverlongLessThanAfterAmpersand", withInfo ("&\xc0\xbc" "ab>&#x;"), std::nullopt },
        { "UndeclaredEntityNamedLikeMarkup", withInfo ("&<ab>&#x;"), std::nullopt },

        // Found by fuzzing: the parser returned to a processing instruction
        // without end.
        { "ProcessingInstructionThenText", withInfo ("<?x?>a"), std::nullopt },
        { "ProcessingInstructionCommentThenText", withInfo ("<?x?> <!-- c --> a"), std::nullopt },
        { "ProcessingInstructionAfterDocumentThenText", wrapped ("<p>" + fullInfo + "</p><?x?>a"), warmPad },
        { "ProcessingInstructionInAttributeValue", wrapped ("<p>" + infoNamed ("<?x?>a") + "</p>"), warmPadNamed ("<?x?>a") },
        { "ProcessingInstructionThenElement", withInfo ("<?x?> <!-- c --> <?y?>"), warmPad },

        // Other text than UTF-8.
        { "Latin1Name", wrapped ("<p>" + infoNamed ("Caf\xe9") + "</p>"), std::nullopt },
        { "Latin1NameBeforeMore", wrapped ("<p>" + infoNamed ("Cr\xe8me brul\xe9" "e") + "</p>"), std::nullopt },
        { "EncodedSurrogateKept", wrapped ("<p>" + infoNamed ("a\xed\xa0\x80" "b") + "</p>"), warmPadNamed ("a\xed\xa0\x80" "b") },
        { "FourByteCharacterKept", wrapped ("<p>" + infoNamed ("\xf0\x9f\x8e\xb9") + "</p>"), warmPadNamed ("\xf0\x9f\x8e\xb9") },
        { "BeyondUnicode", wrapped ("<p>" + infoNamed ("\xf4\x90\x80\x80") + "</p>"), std::nullopt },

        // Entities: refused where the parser looks one up in a document
        // type ('&' up to the next ';' in an element's text or an attribute
        // value), the parser's handling of the others is kept.
        { "DeclaredEntityUsed", wrapped ("<!DOCTYPE p [<!ENTITY e \"v\">]><p>" + infoNamed ("&e;") + "</p>"), std::nullopt },
        { "DeclaredEntityReferringToItself", wrapped ("<!DOCTYPE p [<!ENTITY a \"&aa;\">]><p>" + infoNamed ("&a;") + "</p>"), std::nullopt },
        { "DeclaredEntityInText", wrapped ("<!DOCTYPE p [<!ENTITY e \"v\">]><p>&e;" + fullInfo + "</p>"), std::nullopt },
        { "DocumentTypeWithUndeclaredEntityInText", withDocumentType ("Tom &e; Jerry"), std::nullopt },
        { "DocumentTypeWithUndeclaredEntityInAttributeValue", wrapped ("<!DOCTYPE preset><p>" + infoNamed ("x&nbsp;y") + "</p>"),
          std::nullopt },
        { "DocumentTypeWithUndeclaredEntityInNestedText", withDocumentType ({}, "<g><h>x&e;</h></g>"), std::nullopt },
        { "DocumentTypeAfterPrologWithEntityInText", wrapped ("<!-- c --><?x?><!DOCTYPE preset><p>&e;" + fullInfo + "</p>"),
          std::nullopt },
        { "DocumentTypeWithAmpersandUpToSemicolonInComment", withDocumentType ("Tom & Jerry<!-- ; -->"), std::nullopt },
        { "ExternalDocumentTypeWithEntity", wrapped ("<!DOCTYPE preset SYSTEM \"/dev/zero\"><p>" + infoNamed ("&x;") + "</p>"),
          std::nullopt },
        { "DocumentTypeWithPredefinedEntitiesOnly", wrapped ("<!DOCTYPE p><p>" + infoNamed ("Warm &amp; Pad &#33;") + "</p>"),
          warmPadNamed ("Warm & Pad !") },
        { "DocumentTypeWithAmpersandInComment", withDocumentType ("<!-- Tom & Jerry &e; -->"), warmPad },
        { "DocumentTypeWithAmpersandInCommentAfterText", withDocumentType ("Tom<!-- & Jerry &e; -->"), warmPad },
        { "DocumentTypeWithAmpersandInCdata", withDocumentType ("<![CDATA[Tom & Jerry &e;]]>"), warmPad },
        { "DocumentTypeWithAmpersandInProcessingInstruction", withDocumentType ("<?x Tom & Jerry &e; ?>"), warmPad },
        { "DocumentTypeAfterCommentWithAmpersand", wrapped ("<!-- Tom & Jerry &e; --><!DOCTYPE preset><p>" + fullInfo + "</p>"),
          warmPad },
        { "DocumentTypeBeforeCommentWithAmpersand", wrapped ("<!DOCTYPE preset><!-- Tom & Jerry &e; --><p>" + fullInfo + "</p>"),
          warmPad },
        { "DocumentTypeBeforeProcessingInstructionWithAmpersand",
          wrapped ("<!DOCTYPE preset><?x Tom & Jerry &e; ?><p>" + fullInfo + "</p>"), warmPad },
        { "DeclaredEntityNeverUsed", wrapped ("<!DOCTYPE p [<!ENTITY e \"&e;\">]><p>" + fullInfo + "</p>"), warmPad },
        { "DocumentTypeWithEntityAfterDocument", wrapped ("<!DOCTYPE preset><p>" + fullInfo + "</p>&e;"), warmPad },
        { "DocumentTypeWithBrokenCharacterReference", wrapped ("<!DOCTYPE preset><p>" + infoNamed ("a&#z;b") + "</p>"),
          warmPadNamed ("a&z;b") },
        { "EmptyDocumentTypeWithUndeclaredEntity", wrapped ("<!DOCTYPE ><p>" + infoNamed ("x&nbsp;y") + "</p>"),
          warmPadNamed ("xnbspy") },
        { "UndeclaredEntityWithoutDocumentType", wrapped ("<p>" + infoNamed ("x&nbsp;y") + "</p>"), warmPadNamed ("xnbspy") },

        // "&<": refused where the parser reads it as an entity, read where
        // it is not one.
        { "EntityNamedLikeMarkupInText", withInfo ("a&<b;"), std::nullopt },
        { "EntityNamedLikeMarkupAfterInfo", withInfo ({}, "&<g/>;"), std::nullopt },
        { "EntityNamedLikeMarkupInAttributeValue", wrapped ("<p>" + infoNamed ("R&<B;") + "</p>"), std::nullopt },
        { "EntityNamedLikeMarkupInNestedText", withInfo ("<g><h>x&<i>;</h></g>"), std::nullopt },
        { "AmpersandLessThanInComment", withInfo ("<!-- a&<b -->"), warmPad },
        { "AmpersandLessThanInCommentBeforeDocument", wrapped ("<!-- a&<b; --><p>" + fullInfo + "</p>"), warmPad },
        { "AmpersandLessThanInCdata", withInfo ("<![CDATA[R&<B]]>"), warmPad },
        { "AmpersandLessThanInCdataWithSemicolon", withInfo ("<![CDATA[R&<B;]]>"), warmPad },
        { "AmpersandLessThanInProcessingInstruction", withInfo ("<?x a&<b; ?>"), warmPad },
        { "AmpersandLessThanInXmlHeader", wrapped ("<?xml version=\"1.0\" x=\"&<b;\"?><p>" + fullInfo + "</p>"), warmPad },
        { "AmpersandLessThanAfterDocument", wrapped ("<p>" + fullInfo + "</p>&<x;"), warmPad },

        // Nesting.
        { "NestedToTheLimit", withInfo ({}, nested ("g", 999)), warmPad },
        { "NestedOnePastTheLimit", withInfo ({}, nested ("g", 1000)), std::nullopt },
        { "NestedFarPastTheStack", withInfo ({}, nested ("g", 100000)), std::nullopt },
        { "MarkupInAttributeValueDoesNotNest", wrapped ("<p>" + infoNamed (repeated ("<g>", 2000)) + "</p>"),
          warmPadNamed (repeated ("<g>", 2000)) },
        { "ManySiblings", withInfo ({}, repeated ("<g/>", 5000)), warmPad },
    };

    // Holds no state; it only lets each row of readerCases run as its own test.
    class FuzzReaderTable : public ::testing::TestWithParam<ReaderCase> {};
}

TEST_P (FuzzReaderTable, FileAndDataReadAsExpected)
{
    const auto& c = GetParam();

    // Both reads start from the sentinel info, so what the reader leaves behind can be told apart
    // from what it wrote.
    auto fromData = sentinel();
    const bool dataOk = readSubPresetData (c.bytes.data(), c.bytes.size(), fromData);
    expectRead (dataOk, fromData, c.expected);

    // The same bytes go through a file in a fresh temporary folder, and that result must meet the
    // same expectation as the in-memory read, so the two entry points have to agree.
    TemporaryFolder folder;
    writeBytes (folder.child ("case.pfl"), c.bytes);

    auto fromFile = sentinel();
    const bool fileOk = readSubPresetFile (folder.child ("case.pfl"), fromFile);
    expectRead (fileOk, fromFile, c.expected);
}

// Tests are named after their labels, so every label in readerCases must be unique and made only
// of letters, digits and underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P (FuzzFindings, FuzzReaderTable, ::testing::ValuesIn (readerCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// A null pointer with size zero must be refused, and the info must keep the sentinel's uuid,
// showing the reader wrote nothing into it.
TEST (FuzzFindings, NoDataIsNoSubPreset)
{
    auto info = sentinel();
    EXPECT_FALSE (readSubPresetData (nullptr, 0, info));
    EXPECT_EQ (info.uuid, "sentinel-uuid");
}

//==============================================================================
// The content directory named by "paths.xml".

namespace
{
    // The byte form paths.xml is written in; encoded turns the UTF-8 text of a case into it.
    enum class Encoding { utf8, utf8WithMark, utf16LittleEndian, utf16BigEndian };

    // One row of pathsCases: the text of paths.xml, the directory both look-ups must lead to and
    // how the bytes are laid out.
    struct PathsCase
    {
        const char* label;
        std::string text;             // "$DATA" stands for the data directory's full path
        const char* contentDirectory; // relative to the data directory
        Encoding encoding = Encoding::utf8;
    };

    // Lets GoogleTest print a failing case by its label instead of dumping the struct's bytes.
    void PrintTo (const PathsCase& c, std::ostream* os) { *os << c.label; }

    // The directory expected when paths.xml yields no usable content path, resolved like the
    // others against the data directory.
    const char* const defaultDirectory = "Orvane Content";

    // A well-formed file naming data/first; the text each encoding case starts from.
    const std::string firstPath = "<paths><content_path path=\"$DATA/first\"/></paths>";

    // ProcessingInstructionThenText and ProcessingInstructionThenElement differ only in what
    // follows the processing instruction: text makes the look-up fall back to the default
    // directory, a newline lets first be found.
    const PathsCase pathsCases[] = {
        // Found by fuzzing: the parser read past the text, or looped.
        { "CutSequenceInTagName", "<paths><cont\xf0\x9f\x92_path path=\"$DATA/first\"/></\xff\xff\xffpaths>", defaultDirectory },
        { "StrayContinuationBytesAfterEntity",
          "<paths><CONTENT_PATH path=\"$DATA/first&lt;\xbb\xbb&\xbb\xbbond\"/></paths>", defaultDirectory },
        { "ProcessingInstructionThenText", "<paths><?x?>text<content_path path=\"$DATA/first\"/></paths>", defaultDirectory },
        { "ProcessingInstructionThenElement", "<paths><?x?>\n<content_path path=\"$DATA/first\"/></paths>", "first" },

        // Entities: a look-up in a document type is refused, so no other
        // file is read; an '&' the parser does not read as an entity is kept.
        { "ExternalDocumentTypeNotRead",
          "<!DOCTYPE paths SYSTEM \"/dev/zero\"><paths><content_path path=\"$DATA/first&x;\"/></paths>", defaultDirectory },
        { "DeclaredEntityInPath",
          "<!DOCTYPE paths [<!ENTITY d \"$DATA\">]><paths><content_path path=\"&d;/first\"/></paths>", defaultDirectory },
        { "DocumentTypeWithUndeclaredEntityInText",
          "<!DOCTYPE paths><paths>&e;<content_path path=\"$DATA/first\"/></paths>", defaultDirectory },
        { "DocumentTypeWithAmpersandInComment",
          "<!DOCTYPE paths><paths><!-- Tom & Jerry --><content_path path=\"$DATA/first\"/></paths>", "first" },
        { "DocumentTypeAfterCommentWithAmpersand",
          "<!-- Tom & Jerry; --><!DOCTYPE paths><paths><content_path path=\"$DATA/first\"/></paths>", "first" },
        { "PredefinedEntityInPath", "<paths><content_path path=\"$DATA/fir&#115;t\"/></paths>", "first" },

        // Nesting that exhausted the stack.
        { "NestedFarPastTheStack", "<paths><content_path path=\"$DATA/first\"/>" + nested ("a", 30000) + "</paths>", defaultDirectory },
        { "NestedToTheLimit", "<paths><content_path path=\"$DATA/first\"/>" + nested ("a", 999) + "</paths>", "first" },

        // Encodings and the end of the text.
        { "Utf8ByteOrderMark", firstPath, "first", Encoding::utf8WithMark },
        { "Utf16LittleEndian", firstPath, "first", Encoding::utf16LittleEndian },
        { "Utf16BigEndian", firstPath, "first", Encoding::utf16BigEndian },
        { "TextEndsAtNul", firstPath + nul + "<broken", "first" },
        { "TwoBytes", "<a", defaultDirectory },
    };

    // Stateless, like FuzzReaderTable; each row of pathsCases becomes one test.
    class FuzzPathsTable : public ::testing::TestWithParam<PathsCase> {};

    std::string replaced (std::string text, const std::string& from, const std::string& to)
    {
        // The search resumes after the inserted text, so a replacement that itself contains from
        // is not replaced again; for example $DATA/a$DATA with /d gives /d/a/d after two
        // replacements.
        for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
            text.replace (at, from.size(), to);

        return text;
    }

    // `text` (UTF-8) in the encoding of a case.
    std::string encoded (const std::string& text, Encoding encoding)
    {
        // Plain UTF-8 is returned as it is; the marked form only gains the three-byte UTF-8 byte
        // order mark in front.
        if (encoding == Encoding::utf8)
            return text;

        if (encoding == Encoding::utf8WithMark)
            return "\xef\xbb\xbf" + text;

        const bool bigEndian = encoding == Encoding::utf16BigEndian;
        // The UTF-16 byte order mark, in the chosen byte order, comes first.
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

        // The UTF-16 form lives as long as the string that made it.
        const auto decoded = juce::String::fromUTF8 (text.data(), (int) text.size());
        const auto utf16 = decoded.toUTF16();

        // The loop stops at the first zero unit, so the terminator is not written and the bytes
        // end with the last character.
        for (const auto* unit = utf16.getAddress(); *unit != 0; ++unit)
        {
            // Each 16-bit unit is split into its two bytes: '<', unit 0x003C, becomes 3C 00 in
            // little endian and 00 3C in big endian.
            const char high = (char) (*unit >> 8), low = (char) (*unit & 0xff);
            bytes += bigEndian ? std::string { high, low } : std::string { low, high };
        }

        return bytes;
    }
}

TEST_P (FuzzPathsTable, FileAndDataNameTheSameDirectory)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto data = folder.child ("data");
    // ASSERT ends the test here, since nothing can be written if the data directory is missing.
    ASSERT_TRUE (data.createDirectory());

    // $DATA becomes the absolute path of the temporary data directory, so each path in a case
    // points inside it; the text is encoded only after that.
    const auto bytes = encoded (replaced (c.text, "$DATA", data.getFullPathName().toStdString()), c.encoding);
    writeBytes (data.getChildFile ("paths.xml"), bytes);

    // contentDirectory is taken relative to the data directory, so both defaultDirectory and first
    // become full paths inside the temporary folder.
    const auto expected = data.getChildFile (c.contentDirectory).getFullPathName();
    // The in-memory look-up gets the very bytes written to paths.xml, while the other is given
    // only the data directory holding that file; both must give the same full path.
    EXPECT_EQ (findContentDirectoryFromPathsXml (data, bytes.data(), bytes.size()).getFullPathName(), expected);
    EXPECT_EQ (findContentDirectory (data).getFullPathName(), expected);
}

// Named by label like the reader cases, under the same FuzzFindings prefix, so these labels must
// also be unique and valid test names.
INSTANTIATE_TEST_SUITE_P (FuzzFindings, FuzzPathsTable, ::testing::ValuesIn (pathsCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });
