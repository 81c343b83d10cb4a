// The course of juce::XmlDocument (juce_core 7.0.5, juce_XmlDocument.cpp)
// through a text, step for step, without building a document. Each member
// function below follows the JUCE function of the same name:
//
//   XmlDocument::parseDocumentElement    run()
//   XmlDocument::readNextChar            readNextChar()
//   XmlDocument::skipNextWhiteSpace      skipNextWhiteSpace()
//   XmlDocument::parseHeader             parseHeader()
//   XmlDocument::parseDTD                parseDTD()
//   XmlDocument::readEntity              readEntity(), up to the look-up of
//                                        a named entity in the document type
//                                        (expandExternalEntity)
//   XmlDocument::readQuotedString        readQuotedString()
//   XmlDocument::readNextElement         readNextElement(), up to the children
//   XmlDocument::readChildElements       readChildElements(), up to the next
//                                        child that has children of its own
//   XmlDocument::setLastError            the member `errorOccurred`
//   XmlIdentifierChars::isIdentifierChar isIdentifierChar()
//   XmlIdentifierChars::findEndOfToken   findEndOfToken()
//
// JUCE recurses from an element to its children; here that recursion is the
// counter `depth`, so any nesting is traced with a fixed amount of stack.
//
// JUCE steps through the text one character at a time. On UTF-8 every byte
// of a character longer than one byte is 0x80 or above, so a search for an
// ASCII character or text stops at the same place byte by byte, and that is
// how the trace searches. Where JUCE looks at what a character is (white
// space, identifier characters, case), the trace decodes characters beyond
// ASCII and asks the same juce_core function.
//
// The build requires exactly that JUCE version (the top CMakeLists.txt and
// the assertion below): any other must be compared with these functions
// again before the trace can be trusted.

#include "XmlParserTrace.h"

#include <cstring>

static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "the trace follows juce_XmlDocument.cpp of juce_core 7.0.5: compare it with this version first");

namespace
{
    using juce::juce_wchar;

    juce::CharPointer_UTF8 pointerTo (const char* p) { return juce::CharPointer_UTF8 (p); }

    bool isAscii (char byte) { return (unsigned char) byte < 0x80; }

    bool isIdentifierChar (juce_wchar c)
    {
        static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

        if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
            return (legalChars[c >> 5] & ((juce::uint32) 1 << (c & 31))) != 0;

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // What each byte is to the parser when it is a character of its own
    // (ASCII); every byte from 0x80 up is false. White space as
    // CharPointer_UTF8::isWhitespace() sees it (iswspace, so in the running
    // locale; asked once: the programs never change their locale), and
    // identifier characters. The bytes that end a run of a quoted string (its
    // quote, '&', NUL) and of an element's text ('<', '&', '\r', NUL). And
    // those where skipNextWhiteSpace() has nothing to skip.
    struct ByteClasses
    {
        bool isWhitespace[256] {};
        bool isIdentifierChar[256] {};
        bool endsDoubleQuoted[256] {};
        bool endsSingleQuoted[256] {};
        bool endsText[256] {};
        bool startsNothingToSkip[256] {};    // ASCII, neither white space, '<' nor NUL

        ByteClasses()
        {
            for (int c = 0; c < 128; ++c)
            {
                isWhitespace[c] = juce::CharacterFunctions::isWhitespace ((juce_wchar) c);
                isIdentifierChar[c] = ::isIdentifierChar ((juce_wchar) c);
                startsNothingToSkip[c] = ! isWhitespace[c] && c != '<' && c != 0;
            }

            for (const unsigned char c : { '"', '&', '\0' })  endsDoubleQuoted[c] = true;
            for (const unsigned char c : { '\'', '&', '\0' }) endsSingleQuoted[c] = true;
            for (const unsigned char c : { '<', '&', '\r', '\0' }) endsText[c] = true;
        }
    };

    // The first byte from `p` on that is not (skipWhile) or is (skipUntil)
    // in `table`; the table holds the NUL's answer that stops the search.
    const char* skipWhile (const bool* table, const char* p)
    {
        while (table[(unsigned char) *p])
            ++p;

        return p;
    }

    const char* skipUntil (const bool* table, const char* p)
    {
        while (! table[(unsigned char) *p])
            ++p;

        return p;
    }

    const ByteClasses& byteClasses()
    {
        static const ByteClasses classes;
        return classes;
    }

    class XmlDocumentTrace
    {
    public:
        XmlDocumentTrace (const char* text, size_t limitToUse, const XmlChildAttributes* wantedToUse)
            : input (text), limit (limitToUse), wanted (wantedToUse), bytes (byteClasses())
        {
        }

        XmlParserTrace run()
        {
            if (*input == 0 || ! parseHeader() || ! parseDTD())
                return trace;

            const auto opened = readNextElement (false);

            if (opened == Opened::withChildren)
            {
                for (depth = 1; depth > 0 && deepest <= limit && ! stopped();)
                {
                    switch (readChildElements())
                    {
                        case Children::childOpened: ++depth; break;
                        case Children::ended:       --depth; break;
                    }
                }
            }

            trace.deepestNesting = juce::jmin (deepest, limit + 1);
            trace.givesDocument = opened != Opened::none && ! errorOccurred && ! stopped() && deepest <= limit;
            return trace;
        }

    private:
        enum class Opened { none, withoutChildren, withChildren };
        enum class Children { childOpened, ended };

        const char* input;
        const size_t limit;
        const XmlChildAttributes* const wanted;
        const ByteClasses& bytes;
        XmlParserTrace trace;
        size_t depth = 0;      // elements whose children are being read
        size_t deepest = 0;
        bool outOfData = false;
        bool errorOccurred = false;       // as JUCE's, set and cleared by setLastError
        bool hasDtdText = false;          // JUCE's dtdText is not empty

        // Past any verdict but `ends` the trace no longer follows the parser.
        bool stopped() const { return trace.verdict != XmlParserVerdict::ends; }

        void setLastError (bool carryOn) { errorOccurred = ! carryOn; }

        //==============================================================================
        // Characters, as CharPointer_UTF8 reads and steps over them.
        juce_wchar current() const { return isAscii (*input) ? (juce_wchar) *input : *pointerTo (input); }

        void advance()
        {
            if (isAscii (*input))
                ++input;
            else
                input = (++pointerTo (input)).getAddress();
        }

        void advanceBy (int characters) { input = (pointerTo (input) + characters).getAddress(); }
        void stepBack() { input = (--pointerTo (input)).getAddress(); }

        // Past the white space from `p` on, as incrementToEndOfWhitespace() steps.
        const char* endOfWhitespace (const char* p) const
        {
            for (;;)
            {
                p = skipWhile (bytes.isWhitespace, p);

                if (isAscii (*p) || ! pointerTo (p).isWhitespace())
                    return p;

                p = (++pointerTo (p)).getAddress();
            }
        }

        void incrementToEndOfWhitespace() { input = endOfWhitespace (input); }

        const char* findEndOfToken (const char* p) const
        {
            for (;;)
            {
                p = skipWhile (bytes.isIdentifierChar, p);

                if (isAscii (*p) || ! isIdentifierChar (*pointerTo (p)))
                    return p;

                p = (++pointerTo (p)).getAddress();
            }
        }

        // Whether the token [start, end) equals the ASCII `name` ignoring case,
        // character by character as String::equalsIgnoreCase compares.
        static bool tokenEqualsIgnoringCase (const char* start, const char* end, const char* name)
        {
            auto c = pointerTo (start);

            for (; *name != 0; ++name, ++c)
                if (c.getAddress() == end || juce::CharacterFunctions::compareIgnoreCase (*c, (juce_wchar) *name) != 0)
                    return false;

            return c.getAddress() == end;
        }

        //==============================================================================
        juce_wchar readNextChar()
        {
            const auto c = current();

            if (c == 0)
                outOfData = true;
            else
                advance();

            return c;
        }

        void skipNextWhiteSpace()
        {
            // Most often there is nothing to skip.
            if (bytes.startsNothingToSkip[(unsigned char) *input])
                return;

            for (;;)
            {
                incrementToEndOfWhitespace();

                if (*input == 0)
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        const auto* closeComment = std::strstr (input + 4, "-->");

                        if (closeComment == nullptr)
                        {
                            input += 4;
                            outOfData = true;
                            break;
                        }

                        input = closeComment + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        const auto* closeBracket = std::strstr (input + 2, "?>");

                        if (closeBracket == nullptr)
                        {
                            input += 2;
                            outOfData = true;
                            break;
                        }

                        input = closeBracket + 2;
                        continue;
                    }
                }

                break;
            }
        }

        bool parseHeader()
        {
            skipNextWhiteSpace();

            if (std::strncmp (input, "<?xml", 5) == 0)
            {
                const auto* headerEnd = std::strstr (input, "?>");

                if (headerEnd == nullptr)
                    return false;

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            return true;
        }

        bool parseDTD()
        {
            if (std::strncmp (input, "<!DOCTYPE", 9) == 0)
            {
                input += 9;
                const auto* dtdStart = input;

                for (int n = 1; n > 0; ++input)
                {
                    if (*input == 0)
                        return false;

                    if (*input == '<')
                        ++n;
                    else if (*input == '>')
                        --n;
                }

                // dtdText = String (dtdStart, input - 1).trim(): the text
                // before the closing '>', which is no white space.
                hasDtdText = endOfWhitespace (dtdStart) != input - 1;
            }

            return true;
        }

        // Appends what JUCE appends to `result` when it is not null.
        void readEntity (juce::String* result)
        {
            ++input;

            const auto isNamed = [this] (const char* name, int length)
            {
                return pointerTo (input).compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0;
            };

            const auto append = [result] (const auto& text)
            {
                if (result != nullptr)
                    *result += text;
            };

            if (isNamed ("amp;", 4))       { advanceBy (4); append ('&'); }
            else if (isNamed ("quot;", 5)) { advanceBy (5); append ('"'); }
            else if (isNamed ("apos;", 5)) { advanceBy (5); append ('\''); }
            else if (isNamed ("lt;", 3))   { advanceBy (3); append ('<'); }
            else if (isNamed ("gt;", 3))   { advanceBy (3); append ('>'); }
            else if (*input == '#')
            {
                int64_t charCode = 0;
                ++input;

                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    int numChars = 0;

                    while (current() != ';')
                    {
                        const auto hexValue = juce::CharacterFunctions::getHexDigitValue (current());

                        if (hexValue < 0 || ++numChars > 8)
                        {
                            setLastError (true);
                            break;
                        }

                        charCode = (charCode << 4) | hexValue;
                        advance();
                    }

                    advance();
                }
                else if (*input >= '0' && *input <= '9')
                {
                    int numChars = 0;

                    for (;;)
                    {
                        const auto firstChar = current();

                        if (firstChar == 0)
                        {
                            setLastError (true);
                            return;
                        }

                        if (firstChar == ';')
                            break;

                        if (++numChars > 12)
                        {
                            setLastError (true);
                            break;
                        }

                        charCode = charCode * 10 + ((int) firstChar - '0');
                        advance();
                    }

                    advance();
                }
                else
                {
                    setLastError (true);
                    append ('&');
                    return;
                }

                if (result != nullptr)
                    *result << (juce_wchar) charCode;
            }
            else
            {
                const auto* closingSemiColon = std::strchr (input, ';');

                if (closingSemiColon == nullptr)
                {
                    outOfData = true;
                    append ('&');
                    return;
                }

                // JUCE hands the name to expandExternalEntity. With a
                // document type, that tokenises it (and may read the files
                // it names) and expands what it declares, without bound.
                // Without one, the entity becomes its name ("unknown
                // entity", which clears the error); in an element's text, a
                // name starting with '<' is then parsed as markup from
                // outside the text. Either is counted wherever an entity is
                // read.
                if (hasDtdText)
                    trace.verdict = XmlParserVerdict::looksUpEntityInDocumentType;
                else if (*input == '<')
                    trace.verdict = XmlParserVerdict::expandsEntityAsMarkup;

                setLastError (true);
                append (juce::String (pointerTo (input), pointerTo (closingSemiColon)));
                input = closingSemiColon + 1;
            }
        }

        // Appends the value to `result` as JUCE does when it is not null.
        void readQuotedString (juce::String* result)
        {
            const auto quote = *input++;

            while (! outOfData && ! stopped())
            {
                // JUCE reads the next character and steps back unless it is
                // the quote; at the end of the text that is one character
                // before it.
                if (*input == quote)
                {
                    ++input;
                    break;
                }

                if (*input == 0)
                {
                    outOfData = true;
                    stepBack();
                }
                else if (*input == '&')
                {
                    readEntity (result);
                    continue;
                }

                const auto* start = input;
                const bool* endsRun = quote == '"' ? bytes.endsDoubleQuoted : bytes.endsSingleQuoted;

                input = skipUntil (endsRun, input);

                if (*input == 0)
                {
                    setLastError (false);
                    outOfData = true;
                    break;
                }

                if (result != nullptr)
                    result->appendCharPointer (pointerTo (start), pointerTo (input));

                if (*input == quote)
                {
                    ++input;
                    return;
                }
            }
        }

        // The attribute value to gather for the attribute [start, end) of
        // the child asked for; null when it is not one asked for or already
        // has a value (the first attribute of a name is the one looked up).
        juce::String* gatheredValueFor (const char* start, const char* end)
        {
            const auto length = (size_t) (end - start);

            for (size_t i = 0; i < wanted->attributeNames.size(); ++i)
            {
                const auto* name = wanted->attributeNames[i];

                if (name != nullptr && std::strlen (name) == length && std::memcmp (name, start, length) == 0)
                    return trace.attributeValues[i].has_value() ? nullptr : &trace.attributeValues[i].emplace();
            }

            return nullptr;
        }

        // The most common attribute, in one step: ASCII white space, an ASCII
        // name, '=' and a quoted value without '&', all as the steps of
        // readNextElement() and readQuotedString() would read them. False,
        // with nothing read, when what follows is anything else, or once out
        // of data (readQuotedString() then reads no value at all).
        bool readPlainAttribute (bool gathering)
        {
            if (outOfData || stopped())
                return false;

            const auto* name = skipWhile (bytes.isWhitespace, input);

            if (! bytes.isIdentifierChar[(unsigned char) *name])
                return false;

            const auto* nameEnd = skipWhile (bytes.isIdentifierChar, name);

            if (nameEnd[0] != '=' || (nameEnd[1] != '"' && nameEnd[1] != '\''))
                return false;

            const char quote = nameEnd[1];
            const auto* value = nameEnd + 2;
            const auto* valueEnd = skipUntil (quote == '"' ? bytes.endsDoubleQuoted : bytes.endsSingleQuoted, value);

            if (*valueEnd != quote)
                return false;

            if (gathering)
                if (auto* result = gatheredValueFor (name, nameEnd))
                    result->appendCharPointer (pointerTo (value), pointerTo (valueEnd));

            input = valueEnd + 1;
            return true;
        }

        // An element's start tag, up to its children. `mayBeWantedChild`:
        // the element is a child of the document element, and no earlier
        // child was the one whose attributes are gathered.
        Opened readNextElement (bool mayBeWantedChild)
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Opened::none;

            ++input;
            auto* endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                {
                    setLastError (false);
                    return Opened::none;
                }
            }

            const bool gathering = mayBeWantedChild && wanted != nullptr
                                && tokenEqualsIgnoringCase (input, endOfToken, wanted->childTag);
            trace.foundChild = trace.foundChild || gathering;

            deepest = juce::jmax (deepest, depth + 1);
            input = endOfToken;

            for (;;)
            {
                if (readPlainAttribute (gathering))
                    continue;

                skipNextWhiteSpace();
                const auto c = current();

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Opened::withoutChildren;
                }

                if (c == '>')
                {
                    ++input;
                    return Opened::withChildren;
                }

                if (isIdentifierChar (c))
                {
                    const auto* attNameStart = input;
                    input = findEndOfToken (input);
                    const auto* attNameEnd = input;
                    skipNextWhiteSpace();

                    if (readNextChar() != '=')
                    {
                        setLastError (false);
                        return Opened::withoutChildren;
                    }

                    skipNextWhiteSpace();

                    if (*input == '"' || *input == '\'')
                    {
                        readQuotedString (gathering ? gatheredValueFor (attNameStart, attNameEnd) : nullptr);

                        if (stopped())
                            return Opened::none;

                        continue;
                    }
                }
                else if (! outOfData)
                {
                    setLastError (false);
                }

                return Opened::withoutChildren;
            }
        }

        // An open element's children, up to the next child that opens its
        // own children, or to the end of its own.
        Children readChildElements()
        {
            for (;;)
            {
                const auto* preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                {
                    setLastError (false);
                    return Children::ended;
                }

                if (*input == '<')
                {
                    if (input[1] == '/')
                    {
                        if (const auto* closeTag = std::strchr (input, '>'))
                            input = closeTag + 1;

                        return Children::ended;
                    }

                    if (input[1] == '!' && std::strncmp (input + 2, "[CDATA[", 7) == 0)
                    {
                        if (const auto* end = std::strstr (input + 9, "]]>"))
                        {
                            input = end + 3;
                        }
                        else
                        {
                            input += 9 + std::strlen (input + 9);
                            setLastError (false);
                            outOfData = true;
                        }

                        continue;
                    }

                    switch (readNextElement (depth == 1 && ! trace.foundChild))
                    {
                        case Opened::withChildren:    return Children::childOpened;
                        case Opened::withoutChildren: continue;
                        case Opened::none:            return Children::ended;
                    }
                }

                if (! readText (preWhitespaceInput))
                    return Children::ended;
            }
        }

        // A block of text from `preWhitespaceInput` (the character block of
        // readChildElements), up to the next '<' that starts no comment.
        // False when the element's children end with it.
        bool readText (const char* preWhitespaceInput)
        {
            input = preWhitespaceInput;

            for (;;)
            {
                const auto c = *input;

                if (c == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        const auto* closeComment = std::strstr (input + 4, "-->");

                        if (closeComment == nullptr)
                        {
                            input += 4;
                            setLastError (false);
                            outOfData = true;
                            return false;
                        }

                        input = closeComment + 3;
                        continue;
                    }

                    // Back where this round started, the parser would take
                    // it again and again.
                    if (input == preWhitespaceInput)
                    {
                        trace.verdict = XmlParserVerdict::goesRoundWithoutEnd;
                        return false;
                    }

                    return true;
                }

                if (c == 0)
                {
                    setLastError (false);
                    outOfData = true;
                    return false;
                }

                if (c == '&')
                {
                    readEntity (nullptr);

                    if (stopped())
                        return false;

                    continue;
                }

                for (;; ++input)
                {
                    input = skipUntil (bytes.endsText, input);

                    const auto nextChar = *input;

                    if (nextChar == '\r' && input[1] == '\n')
                        continue;

                    if (nextChar == '<' || nextChar == '&')
                        break;

                    if (nextChar == 0)
                    {
                        setLastError (false);
                        outOfData = true;
                        return false;
                    }
                }
            }
        }
    };
}

XmlParserTrace traceXmlParser (const char* text, size_t nestingLimit, const XmlChildAttributes* wanted)
{
    return XmlDocumentTrace (text, nestingLimit, wanted).run();
}
