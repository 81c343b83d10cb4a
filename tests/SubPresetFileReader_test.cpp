// The sub-preset file reader: the wrapper's acceptance rules and the reading
// of the info element, one small fixture file per case.

#include "SubPresetBytes.h"
#include "TestSupport.h"

#include "SubPresetFileReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace
{
    using testing_support::TemporaryFolder;
    using testing_support::writeBytes;

    using namespace subpreset_bytes;

    // The same four bytes as `magic`, in reverse order; the case using it expects rejection, so
    // the magic is matched only in its stored order.
    const std::string reversedMagic ("\x21\x32\x43\x56", 4);

    // Puts `children` directly under a SUBPRESET root after a declaration; per the table, info is
    // looked for only among the root's direct children.
    std::string document (const std::string& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SUBPRESET version=\"1\">" + children + "</SUBPRESET>";
    }

    // Keeps name, type and uuid fixed and varies only the source text. Per the cases, source is
    // read as a leading integer: "+0", "abc", "" and " 0" give 0, "7x" gives 7, "-3" gives -3.
    // When the attribute is missing, or written in capitals, the source is 1.
    std::string withSource (const std::string& sourceText)
    {
        return wrapped (document ("<info name=\"n\" type=\"t\" uuid=\"u\" source=\"" + sourceText + "\"/>"));
    }

    // A file without a direct info child still reads successfully, with empty texts and source 1.
    // An info element that lacks attributes gives "error" for each missing text instead.
    const Expected noInfo { "", "", "", 1 };

    // Pads with spaces to exactly `size` bytes, so an announced length can equal the text's length
    // with no NUL after it.
    std::string padTo (std::string text, size_t size)
    {
        text.resize (size, ' ');
        return text;
    }

    // Per the cases, files shorter than nine bytes, a length of zero or below, and a wrong magic
    // are rejected. A length past the end of the file reads up to the end, and the text stops at
    // its first NUL. Info is matched without regard to case, while attribute names must match
    // exactly. Of two info children, the first gives the values, with "error" for its missing
    // name.
    const ReaderCase readerCases[] = {
        { "WithDeclarationAndNul", wrapped (document (fullInfo)), warmPad },
        { "WithoutDeclaration", wrapped ("<p>" + fullInfo + "</p>"), warmPad },
        { "WithoutTrailingNul", magic + littleEndian (200) + padTo ("<p>" + fullInfo + "</p>", 200), warmPad },
        { "EmptyFile", "", std::nullopt },
        { "OnlyMagic", magic, std::nullopt },
        { "EightBytes", magic + littleEndian (1), std::nullopt },
        { "NineBytesNotXml", magic + littleEndian (1) + "<", std::nullopt },
        { "MagicInOtherOrder", reversedMagic + wrapped (document (fullInfo)).substr (4), std::nullopt },
        { "LengthZero", magic + littleEndian (0) + document (fullInfo), std::nullopt },
        { "LengthNegative", magic + littleEndian (-5) + document (fullInfo), std::nullopt },
        { "LengthMinimum", magic + littleEndian (INT32_MIN) + document (fullInfo), std::nullopt },
        { "LengthPastTheEnd", magic + littleEndian (1000) + padTo ("<p>" + fullInfo + "</p>", 92), warmPad },
        { "LengthHuge", magic + littleEndian (INT32_MAX) + "<p>" + fullInfo + "</p>", warmPad },
        { "LengthCutsTrailingBytes", [] { const auto xml = "<p>" + fullInfo + "</p>";
                                          // The length equals the XML's size exactly, so
                                          // "<garbage" lies outside the announced text and is not
                                          // parsed.
                                          return magic + littleEndian ((int32_t) xml.size()) + xml + "<garbage"; }(), warmPad },
        { "LengthCutsTheDocument", [] { const auto xml = "<p>" + fullInfo + "</p>";
                                        // The XML ends with "</p>", so a length 4 bytes short cuts
                                        // off exactly the closing tag and leaves an unclosed root,
                                        // which fails.
                                        return magic + littleEndian ((int32_t) xml.size() - 4) + xml; }(), std::nullopt },
        { "NulAfterDocument", wrapped ("<p>" + fullInfo + "</p>" + std::string (1, '\0') + "<garbage"), warmPad },
        { "NulInsideDocument", wrapped ("<p><info uuid=\"a" + std::string (1, '\0') + "b\" source=\"0\"/></p>"), std::nullopt },
        { "TextNotXml", wrapped ("this is not xml"), std::nullopt },
        { "TextEmptyBeforeNul", magic + littleEndian (10) + std::string (10, '\0'), std::nullopt },
        { "InfoInCapitals", wrapped (document ("<INFO name=\"Warm Pad\" type=\"pad\" uuid=\"u-1\" source=\"0\"/>")), warmPad },
        { "InfoMixedCase", wrapped (document ("<Info name=\"Warm Pad\" type=\"pad\" uuid=\"u-1\" source=\"0\"/>")), warmPad },
        { "UuidInCapitals", wrapped (document ("<info name=\"n\" type=\"t\" UUID=\"x\" source=\"0\"/>")), Expected { "n", "t", "error", 0 } },
        { "AllAttributesMissing", wrapped (document ("<info/>")), Expected { "error", "error", "error", 1 } },
        { "TwoInfoChildren", wrapped (document ("<info type=\"t\" uuid=\"first\" source=\"0\"/><info name=\"n\" type=\"t2\" uuid=\"second\" source=\"5\"/>")),
                             Expected { "error", "t", "first", 0 } },
        { "InfoAfterOtherChildren", wrapped (document ("<data a=\"1\"/>text<info name=\"n\" type=\"t\" uuid=\"u\" source=\"0\"/>")), Expected { "n", "t", "u", 0 } },
        { "NoInfoChild", wrapped (document ("<data name=\"n\" uuid=\"u\" source=\"0\"/>")), noInfo },
        { "DocumentElementIsInfo", wrapped ("<info name=\"n\" type=\"t\" uuid=\"u\" source=\"0\"/>"), noInfo },
        { "InfoNestedDeeper", wrapped (document ("<group><info name=\"n\" type=\"t\" uuid=\"u\" source=\"0\"/></group>")), noInfo },
        { "Utf8AndEntities", wrapped (document ("<info name=\"Cr\xc3\xa8me &amp; &quot;Br\xc3\xbbl\xc3\xa9" "e&quot;\" type=\"keys\" uuid=\"it&apos;s\" source=\"0\"/>")),
                             Expected { "Cr\xc3\xa8me & \"Br\xc3\xbbl\xc3\xa9" "e\"", "keys", "it's", 0 } },
        { "SourceZero", withSource ("0"), Expected { "n", "t", "u", 0 } },
        { "SourcePlusZero", withSource ("+0"), Expected { "n", "t", "u", 0 } },
        { "SourceLetters", withSource ("abc"), Expected { "n", "t", "u", 0 } },
        { "SourceEmpty", withSource (""), Expected { "n", "t", "u", 0 } },
        { "SourceBlankThenZero", withSource (" 0"), Expected { "n", "t", "u", 0 } },
        { "SourceSevenX", withSource ("7x"), Expected { "n", "t", "u", 7 } },
        { "SourceMinusThree", withSource ("-3"), Expected { "n", "t", "u", -3 } },
        { "SourceOne", withSource ("1"), Expected { "n", "t", "u", 1 } },
        { "SourceMissing", wrapped (document ("<info name=\"n\" type=\"t\" uuid=\"u\"/>")), Expected { "n", "t", "u", 1 } },
        { "SourceNameInCapitals", wrapped (document ("<info name=\"n\" type=\"t\" uuid=\"u\" SOURCE=\"0\"/>")), Expected { "n", "t", "u", 1 } },
    };

    // Each instance runs one ReaderCase row.
    class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};
}

TEST_P (ReaderTable, ReadsAsExpected)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    const auto file = folder.child ("case.pfl");
    writeBytes (file, c.bytes);

    // Starting from the sentinel lets expectRead show that a false result leaves every field
    // untouched.
    auto info = sentinel();
    const bool ok = readSubPresetFile (file, info);
    expectRead (ok, info, c.expected);
}

INSTANTIATE_TEST_SUITE_P (SubPresetFileReader, ReaderTable, ::testing::ValuesIn (readerCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (SubPresetFileReader, MissingFileIsRejected)
{
    TemporaryFolder folder;
    auto info = sentinel();
    // A file that does not exist is rejected like unreadable bytes, and the record keeps its
    // sentinel uuid.
    EXPECT_FALSE (readSubPresetFile (folder.child ("absent.pfl"), info));
    EXPECT_EQ (info.uuid, "sentinel-uuid");
}

TEST (SubPresetFileReader, DirectoryIsRejected)
{
    TemporaryFolder folder;
    // A directory carrying the .pfl name is also rejected.
    ASSERT_TRUE (folder.child ("folder.pfl").createDirectory());
    auto info = sentinel();
    EXPECT_FALSE (readSubPresetFile (folder.child ("folder.pfl"), info));
    EXPECT_EQ (info.uuid, "sentinel-uuid");
}

TEST (SubPresetFileReader, LargeFileIsReadInFull)
{
    // Text far beyond one read chunk, and bytes after the announced text.
    TemporaryFolder folder;
    const auto xml = "<p>" + fullInfo + "<pad>" + std::string (300000, 'x') + "</pad></p>";
    // The 200000 'y' bytes come after the NUL that ends the announced text; were they parsed, the
    // XML would not be well formed.
    writeBytes (folder.child ("big.pfl"), wrapped (xml) + std::string (200000, 'y'));

    // A fresh record rather than the sentinel: only uuid and source are checked.
    SubPresetInfo info;
    ASSERT_TRUE (readSubPresetFile (folder.child ("big.pfl"), info));
    EXPECT_EQ (info.uuid, "u-1");
    EXPECT_EQ (info.source, 0);
}
