// The reader traces a sub-preset's text rather than building its document.
// These tests hold the traced reading to the document juce::XmlDocument
// builds for the same text, on many generated texts: whether there is one,
// and the info element's attributes.

#include "DocumentReading.h"
#include "SubPresetBytes.h"

#include "KXCommandLineArgument.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{
    using subpreset_bytes::wrapped;

    // What reading gives: nothing, or the four members.
    std::optional<std::vector<std::string>> readingOf (const std::optional<SubPresetInfo>& info)
    {
        if (! info)
            return std::nullopt;

        return std::vector<std::string> { info->name.toStdString(), info->type.toStdString(), info->uuid.toStdString(),
                                          std::to_string (info->source) };
    }

    std::optional<SubPresetInfo> readTraced (const std::string& text)
    {
        SubPresetInfo info;

        if (! readSubPresetData (wrapped (text).data(), wrapped (text).size(), info))
            return std::nullopt;

        return info;
    }

    // Pieces of XML and of what the parser trips on: every kind of markup,
    // entity and character reference, white space inside and beyond ASCII,
    // letters that change case into ASCII ones, NULs and bytes that are not
    // UTF-8.
    const std::vector<std::string> pieces = {
        "<", ">", "/>", "</", "/", "<?", "?>", "<?xml version=\"1.0\"?>", "<?xml", "<?pi x?>", "<!--", "-->", "<!-- c -->",
        "<![CDATA[", "]]>", "<![CDATA[x]]>", "<!", "<!DOCTYPE", "<!DOCTYPE >", "<!DOCTYPE d>",
        "<!DOCTYPE d [<!ENTITY e \"v\">]>", "&", ";", "&amp;", "&AMP;", "&quot;", "&apos;", "&lt;", "&gt;", "&#", "&#x",
        "&#x41;", "&#X6c;", "&#65;", "&#0;", "&#x110000;", "&#xFFFFFFFF;", "&#xFFFFFFFFF;", "&#1234567890123;", "&#;", "&#x;",
        "&#q", "&e;", "&foo;", "&<a/>;", "&<;", "&a", "\xc5\xbf", "apo\xc5\xbf;", "\xc4\xb1", "\xc4\xb1nfo", "=", "\"", "'", " ",
        "\t", "\n", "\r", "\r\n", "\x0b", "\x1c", "\x1f", "\xc2\xa0", "\xe2\x80\x83", "\xe3\x80\x80", "info", "INFO", "Info",
        "infos", "name", "type", "uuid", "source", "Name", "p", "a", "x1", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb9",
        "\xed\xa0\x80", "0", "12", "-3", " 7x", "-", ":", "_", ".", std::string (1, '\0'), "\xff", "\xc3", "\x80",
        "<info name=\"N\" type=\"t\" uuid=\"u\" source=\"3\"/>", "<info name='a&amp;b' uuid=\"&#x263a;\">", "<a>", "</a>",
        "<info>", "</info>", "<p>", "</p>", "<p/>", " name=\"", " uuid='", " source=\"", "\" ", "' ",
    };

    // A text of `count` random pieces.
    std::string randomText (std::mt19937& random, size_t count)
    {
        std::string text;

        for (size_t i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];

        return text;
    }

    // A sub-preset text as the instrument writes it.
    std::string instrumentText (int i)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SUBPRESET><info name=\"Preset "
                        + std::to_string (i) + "\" type=\"pad\" uuid=\"u-" + std::to_string (i) + "\" source=\"0\"/>";

        for (int p = 0; p < 30; ++p)
            xml += "\n  <PARAM id=\"p" + std::to_string (p) + "\" value=\"0." + std::to_string (p * 37 % 1000)
                 + "\" name=\"Parameter " + std::to_string (p) + "\" unit=\"percent\"/>";

        return xml + "\n</SUBPRESET>";
    }

    // `text` with one to three random pieces put in, over or in place of
    // some of its bytes.
    std::string mutated (std::mt19937& random, std::string text)
    {
        for (auto edits = 1 + random() % 3; edits > 0; --edits)
        {
            const auto at = random() % (text.size() + 1);
            const auto cut = random() % 4 == 0 ? juce::jmin ((size_t) (random() % 8), text.size() - at) : 0;
            text.replace (at, cut, pieces[random() % pieces.size()]);
        }

        return text;
    }

    void expectSameReading (const std::string& text)
    {
        EXPECT_EQ (readingOf (readTraced (text)), readingOf (readFromDocument (text))) << "text: " << testing::PrintToString (text);
    }
}

TEST (TracedReading, AgreesWithTheDocumentOnRandomTexts)
{
    std::mt19937 random (20261213);

    for (int i = 0; i < 150000 && ! testing::Test::HasFailure(); ++i)
    {
        // A document element around the pieces, most of the time.
        const auto inner = randomText (random, 1 + random() % 24);
        const auto text = random() % 4 == 0 ? inner : "<p>" + inner + "</p>";
        expectSameReading (text);
    }
}

TEST (TracedReading, AgreesWithTheDocumentOnChangedInstrumentFiles)
{
    std::mt19937 random (1312);

    for (int i = 0; i < 20000 && ! testing::Test::HasFailure(); ++i)
        expectSameReading (mutated (random, instrumentText (i)));
}

TEST (TracedReading, AgreesWithTheDocumentAtTheNestingLimit)
{
    for (const int levels : { 998, 999, 1000, 1001 })
    {
        std::string open, close;

        for (int level = 0; level < levels - 1; ++level)
        {
            open += "<a>";
            close = "</a>" + close;
        }

        SCOPED_TRACE (levels);
        expectSameReading ("<p><info name=\"n\"/>" + open + close + "</p>");
        expectSameReading ("<p><info name=\"n\">" + open + close + "</info></p>");
    }
}

TEST (TracedReading, AgreesWithTheDocumentOnFuzzFindings)
{
    // Texts on which the trace once disagreed with the document: an
    // attribute read after the parser ran out of data (an unclosed
    // processing instruction where the tag name was looked for), whose
    // quoted value the parser then does not read.
    for (const char* text : { "<<?xQST ur=\"o<!DO.0\"]", "<p><<?a b='c'>" })
        expectSameReading (text);
}

TEST (TracedReading, Utf8CheckFindsABadByteAtAnyPlace)
{
    for (size_t length = 1; length < 40; ++length)
    {
        for (size_t at = 0; at < length; ++at)
        {
            for (const char bad : { '\x80', '\xc3', '\xff' })
            {
                std::string text (length, 'a');
                text[at] = bad;
                EXPECT_FALSE (isValidUtf8 (text.data(), text.size())) << length << " " << at;
            }

            const std::string good = std::string (at, 'a') + "\xc3\xa9" + std::string (length - at, 'b');
            EXPECT_TRUE (isValidUtf8 (good.data(), good.size())) << length << " " << at;
        }
    }
}
