#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// A folder of this process's own under the system's temporary directory,
// created on first use and deleted with its contents when the process ends
// normally. A fuzzer that stops on a fault leaves it behind.
//
// Returns the folder; it may be missing when it could not be created, and
// writeScratchFile() then fails for the files in it.
[[nodiscard]] const juce::File& scratchFolder();

// Makes `file` hold exactly the `size` bytes at `data`, creating it when
// missing (its folder must exist). False when it cannot be opened or written
// in full. Unlike juce::File::replaceWithData(), an empty input leaves an
// empty file rather than none.
[[nodiscard]] bool writeScratchFile (const juce::File& file, const void* data, size_t size);
