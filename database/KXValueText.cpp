#include "KXValueText.h"
#include "sql/Value.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>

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

    // Out-of-range values become infinities, as the hardware rounding does,
    // without relying on an undefined conversion.
    if (std::isfinite (value) && std::fabs (value) > (double) FLT_MAX)
        return value > 0 ? INFINITY : -INFINITY;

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
