// The course of juce::XmlDocument (juce_core 7.0.5, juce_XmlDocument.cpp)
// through a text, step for step, without building anything. Each member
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
//   XmlIdentifierChars::isIdentifierChar isIdentifierChar()
//   XmlIdentifierChars::findEndOfToken   findEndOfToken()
//
// JUCE recurses from an element to its children; here that recursion is the
// counter `depth`, so any nesting is traced with a fixed amount of stack.
// The build requires exactly that JUCE version (the top CMakeLists.txt and
// the assertion below): any other must be compared with these functions
// again before the trace can be trusted.

#include "XmlParserTrace.h"

static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "the trace follows juce_XmlDocument.cpp of juce_core 7.0.5: compare it with this version first");

namespace
{
    class XmlDocumentTrace
    {
    public:
        XmlDocumentTrace (juce::CharPointer_UTF8 text, size_t limitToUse) : input (text), limit (limitToUse) {}

        XmlParserTrace run()
        {
            XmlParserTrace trace;

            if (input.isEmpty() || ! parseHeader() || ! parseDTD())
                return trace;

            if (readNextElement() == Opened::withChildren)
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
            trace.verdict = verdict;
            return trace;
        }

    private:
        enum class Opened { none, withoutChildren, withChildren };
        enum class Children { childOpened, ended };

        juce::CharPointer_UTF8 input;
        const size_t limit;
        size_t depth = 0;      // elements whose children are being read
        size_t deepest = 0;
        bool outOfData = false;
        bool hasDtdText = false;          // JUCE's dtdText is not empty
        XmlParserVerdict verdict = XmlParserVerdict::ends;

        // Past any other verdict the trace no longer follows the parser.
        bool stopped() const { return verdict != XmlParserVerdict::ends; }

        static bool isIdentifierChar (juce::juce_wchar c)
        {
            static const juce::uint32 legalChars[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };

            if ((int) c < (int) juce::numElementsInArray (legalChars) * 32)
                return (legalChars[c >> 5] & ((juce::uint32) 1 << (c & 31))) != 0;

            return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static juce::CharPointer_UTF8 findEndOfToken (juce::CharPointer_UTF8 p)
        {
            while (isIdentifierChar (*p))
                ++p;

            return p;
        }

        juce::juce_wchar readNextChar()
        {
            auto c = input.getAndAdvance();

            if (c == 0)
            {
                outOfData = true;
                --input;
            }

            return c;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();

                if (input.isEmpty())
                {
                    outOfData = true;
                    break;
                }

                if (*input == '<')
                {
                    if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                    {
                        input += 4;
                        auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                        if (closeComment < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeComment + 3;
                        continue;
                    }

                    if (input[1] == '?')
                    {
                        input += 2;
                        auto closeBracket = input.indexOf (juce::CharPointer_ASCII ("?>"));

                        if (closeBracket < 0)
                        {
                            outOfData = true;
                            break;
                        }

                        input += closeBracket + 2;
                        continue;
                    }
                }

                break;
            }
        }

        bool parseHeader()
        {
            skipNextWhiteSpace();

            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
            {
                auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

                if (headerEnd.isEmpty())
                    return false;

                input = headerEnd + 2;
                skipNextWhiteSpace();
            }

            return true;
        }

        bool parseDTD()
        {
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                input += 9;
                auto dtdStart = input;

                for (int n = 1; n > 0;)
                {
                    auto c = readNextChar();

                    if (outOfData)
                        return false;

                    if (c == '<')
                        ++n;
                    else if (c == '>')
                        --n;
                }

                // dtdText = String (dtdStart, input - 1).trim(): the text
                // before the closing '>', which is no white space.
                dtdStart.incrementToEndOfWhitespace();
                hasDtdText = dtdStart != input - 1;
            }

            return true;
        }

        void readEntity()
        {
            ++input;

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("amp;"), 4) == 0)       input += 4;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("quot;"), 5) == 0) input += 5;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("apos;"), 5) == 0) input += 5;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("lt;"), 3) == 0)   input += 3;
            else if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII ("gt;"), 3) == 0)   input += 3;
            else if (*input == '#')
            {
                ++input;

                if (*input == 'x' || *input == 'X')
                {
                    ++input;
                    int numChars = 0;

                    while (input[0] != ';')
                    {
                        if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++numChars > 8)
                            break;

                        ++input;
                    }

                    ++input;
                }
                else if (input[0] >= '0' && input[0] <= '9')
                {
                    int numChars = 0;

                    for (;;)
                    {
                        const auto firstChar = input[0];

                        if (firstChar == 0)
                            return;

                        if (firstChar == ';' || ++numChars > 12)
                            break;

                        ++input;
                    }

                    ++input;
                }
            }
            else
            {
                auto closingSemiColon = input.indexOf ((juce::juce_wchar) ';');

                if (closingSemiColon < 0)
                {
                    outOfData = true;
                }
                else
                {
                    // JUCE hands the name to expandExternalEntity. With a
                    // document type, that tokenises it (and may read the files
                    // it names) and expands what it declares, without bound.
                    // Without one, the entity becomes its name; in an
                    // element's text, a name starting with '<' is then parsed
                    // as markup from outside the text. Either is counted
                    // wherever an entity is read.
                    if (hasDtdText)
                        verdict = XmlParserVerdict::looksUpEntityInDocumentType;
                    else if (*input == '<')
                        verdict = XmlParserVerdict::expandsEntityAsMarkup;

                    input += closingSemiColon + 1;
                }
            }
        }

        void readQuotedString()
        {
            auto quote = readNextChar();

            while (! outOfData && ! stopped())
            {
                auto c = readNextChar();

                if (c == quote)
                    break;

                --input;

                if (c == '&')
                {
                    readEntity();
                }
                else
                {
                    for (;;)
                    {
                        auto character = *input;

                        if (character == quote)
                        {
                            ++input;
                            return;
                        }

                        if (character == '&')
                            break;

                        if (character == 0)
                        {
                            outOfData = true;
                            break;
                        }

                        ++input;
                    }
                }
            }
        }

        // An element's start tag, up to its children.
        Opened readNextElement()
        {
            skipNextWhiteSpace();

            if (outOfData || *input != '<')
                return Opened::none;

            ++input;
            auto endOfToken = findEndOfToken (input);

            if (endOfToken == input)
            {
                skipNextWhiteSpace();
                endOfToken = findEndOfToken (input);

                if (endOfToken == input)
                    return Opened::none;
            }

            deepest = juce::jmax (deepest, depth + 1);
            input = endOfToken;

            for (;;)
            {
                skipNextWhiteSpace();
                auto c = *input;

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
                    auto attNameEnd = findEndOfToken (input);

                    if (attNameEnd != input)
                    {
                        input = attNameEnd;
                        skipNextWhiteSpace();

                        if (readNextChar() == '=')
                        {
                            skipNextWhiteSpace();
                            auto nextChar = *input;

                            if (nextChar == '"' || nextChar == '\'')
                            {
                                readQuotedString();

                                if (stopped())
                                    return Opened::none;

                                continue;
                            }
                        }
                        else
                        {
                            return Opened::withoutChildren;
                        }
                    }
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
                auto preWhitespaceInput = input;
                skipNextWhiteSpace();

                if (outOfData)
                    return Children::ended;

                if (*input == '<')
                {
                    auto c1 = input[1];

                    if (c1 == '/')
                    {
                        auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                        if (closeTag >= 0)
                            input += closeTag + 1;

                        return Children::ended;
                    }

                    if (c1 == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        input += 9;

                        for (;;)
                        {
                            auto c0 = *input;

                            if (c0 == 0)
                            {
                                outOfData = true;
                                break;
                            }

                            if (c0 == ']' && input[1] == ']' && input[2] == '>')
                            {
                                input += 3;
                                break;
                            }

                            ++input;
                        }
                    }
                    else
                    {
                        switch (readNextElement())
                        {
                            case Opened::withChildren:    return Children::childOpened;
                            case Opened::withoutChildren: break;
                            case Opened::none:            return Children::ended;
                        }
                    }
                }
                else
                {
                    input = preWhitespaceInput;

                    for (;;)
                    {
                        auto c = *input;

                        if (c == '<')
                        {
                            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                            {
                                input += 4;
                                auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                                if (closeComment < 0)
                                {
                                    outOfData = true;
                                    return Children::ended;
                                }

                                input += closeComment + 3;
                                continue;
                            }

                            // Back where this round started, the parser
                            // would take it again and again.
                            if (input == preWhitespaceInput)
                            {
                                verdict = XmlParserVerdict::goesRoundWithoutEnd;
                                return Children::ended;
                            }

                            break;
                        }

                        if (c == 0)
                        {
                            outOfData = true;
                            return Children::ended;
                        }

                        if (c == '&')
                        {
                            readEntity();

                            if (stopped())
                                return Children::ended;
                        }
                        else
                        {
                            for (;; ++input)
                            {
                                auto nextChar = *input;

                                if (nextChar == '\r' && input[1] == '\n')
                                    continue;

                                if (nextChar == '<' || nextChar == '&')
                                    break;

                                if (nextChar == 0)
                                {
                                    outOfData = true;
                                    return Children::ended;
                                }
                            }
                        }
                    }
                }
            }
        }
    };
}

XmlParserTrace traceXmlParser (juce::CharPointer_UTF8 text, size_t nestingLimit)
{
    return XmlDocumentTrace (text, nestingLimit).run();
}
