#pragma once

#include "KXDatabaseRow.h"

#include <string>

// The text forms in which typed values are stored in the database, and their
// reading back. Formatting and parsing use the C library in the "C" locale.
namespace KXValueText
{
    // "%lld" read (sql::parseInt64) truncated to 32 bits.
    int readInt (const char* text);

    // "%lf" read rounded to the nearest float; 0 for text that does not parse.
    // Infinite only from FLT_MAX plus half a float step on (or for a text
    // that reads as infinite).
    float readFloat (const char* text);

    // Whole seconds ("%lld") as a time.
    juce::Time readTime (const char* text);

    std::string writeInt (long long value);        // "%lld"
    std::string writeFloat (float value);          // "%0.8f" of the value widened to double
    std::string writeTime (const juce::Time& t);   // whole seconds, truncated toward zero

    // The text a value of `value.type` is stored as; false for a type code
    // outside 0 to 3, which has no text form.
    bool write (const KXDatabaseValue& value, std::string& text);

    // UTF-8 bytes to and from juce::String.
    juce::String fromUtf8 (const std::string& text);
    inline std::string toUtf8 (const juce::String& text) { return text.toStdString(); }

    // 1 February 2018, 12:00:00 local time: the value a new time column gets.
    juce::Time defaultTime();
}
