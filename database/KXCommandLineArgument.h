#pragma once

#include <juce_core/juce_core.h>

// A command-line argument as text: decoded as UTF-8 when its bytes are valid
// UTF-8, otherwise one Latin-1 character per byte. A null pointer gives the
// empty text.
juce::String commandLineArgument (const char* bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). With `allowEncodedSurrogates`, the encoded
// surrogates U+D800 to U+DFFF (which converting unpaired UTF-16 gives) pass.
bool isValidUtf8 (const char* bytes, size_t length, bool allowEncodedSurrogates = false);
