#include "XmlParserTrace.h"

namespace
{
    // The parser's moves through a text, step for step, without building
    // anything: its recursion from an element to its children is a counter.
    class ParserWalk
    {
    public:
        ParserWalk (juce::CharPointer_UTF8 text, size_t limitToUse) : input (text), limit (limitToUse) {}

        XmlParserTrace run()
        {
            XmlParserTrace trace;

            if (input.isEmpty() || ! parseHeader() || ! parseDocumentType())
                return trace;

            if (openElement() == Opened::withChildren)
            {
                for (depth = 1; depth > 0 && deepest <= limit && ! endless;)
                {
                    switch (readChildren())
                    {
                        case Children::childOpened: ++depth; break;
                        case Children::ended:       --depth; break;
                    }
                }
            }

            trace.deepestNesting = juce::jmin (deepest, limit + 1);
            trace.ends = ! endless;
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
        bool endless = false;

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

        bool parseDocumentType()
        {
            if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            {
                input += 9;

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
                    outOfData = true;
                else
                    input += closingSemiColon + 1;
            }
        }

        void readQuotedString()
        {
            auto quote = readNextChar();

            while (! outOfData)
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
        Opened openElement()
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
        Children readChildren()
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
                        switch (openElement())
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
                                endless = true;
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
    return ParserWalk (text, nestingLimit).run();
}
