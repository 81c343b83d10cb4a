#include "KXValueText.h"
#include "sql/Value.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace KXValueText
{

int readInt (const char* text)
{
    // Keeps the low 32 bits, as a two's complement narrowing does.
    return (int) (unsigned int) (unsigned long long) sql::parseInt64 (text);
}

float readFloat (const char* text)
{
    double value = 0.0;

    if (text == nullptr || std::sscanf (text, "%lf", &value) != 1)
        value = 0.0;

    // The nearest float, ties to even, as the conversion gives it on IEEE 754
    // types (where it is defined for every double): a magnitude below FLT_MAX
    // plus half a float step (3.4028235677973366e38) gives at most FLT_MAX, so
    // the 15-digit text SQLite gives for a stored FLT_MAX reads back as
    // FLT_MAX; from that point on the result is an infinity.
    static_assert (std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
                   "floats are rounded as IEEE 754 rounds them");
    return (float) value;
}

juce::Time readTime (const char* text)
{
    // Wraps instead of overflowing for absurd second counts.
    const auto seconds = (unsigned long long) sql::parseInt64 (text);
    return juce::Time ((juce::int64) (seconds * 1000ull));
}

std::string writeInt (long long value)
{
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%lld", value);
    return buffer;
}

std::string writeFloat (float value)
{
    char buffer[64];
    const int needed = std::snprintf (buffer, sizeof (buffer), "%0.8f", (double) value);

    if (needed < (int) sizeof (buffer))
        return buffer;

    std::string big ((size_t) needed + 1, '\0');
    std::snprintf (big.data(), big.size(), "%0.8f", (double) value);
    big.resize ((size_t) needed);
    return big;
}

std::string writeTime (const juce::Time& t)
{
    return writeInt (t.toMilliseconds() / 1000);
}

bool write (const KXDatabaseValue& value, std::string& text)
{
    switch (value.type)
    {
        case kKXDatabaseColumnType_Int:     text = writeInt (value.intValue); return true;
        case kKXDatabaseColumnType_Float:   text = writeFloat (value.floatValue); return true;
        case kKXDatabaseColumnType_String:  text = toUtf8 (value.stringValue); return true;
        case kKXDatabaseColumnType_Time:    text = writeTime (value.timeValue); return true;
        default:                            return false;
    }
}

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::Time defaultTime()
{
    std::tm t {};
    t.tm_year = 2018 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return juce::Time ((juce::int64) std::mktime (&t) * 1000);
}

} // namespace KXValueText
