#pragma once

#include <juce_core/juce_core.h>

// A command-line argument as text, decoded as UTF-8: true with `text` set
// when `bytes` is null (the empty text) or valid UTF-8. False, with `text`
// untouched, for any other bytes: no text names the same file as those
// bytes (the file system and SQLite are handed the UTF-8 form of a path), so
// the caller must refuse the argument rather than use another file.
[[nodiscard]] bool commandLineArgument (const char* bytes, juce::String& text);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). With `allowEncodedSurrogates`, the encoded
// surrogates U+D800 to U+DFFF (which converting unpaired UTF-16 gives) pass.
[[nodiscard]] bool isValidUtf8 (const char* bytes, size_t length, bool allowEncodedSurrogates = false);
