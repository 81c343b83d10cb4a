#pragma once

// The few SQLite result codes that the layer's interface names, so that code
// above the layer can compare the plain int codes it reports without
// including SQLite. The values are SQLite's own; Database.cpp checks them.
namespace sql
{
    constexpr int resultOk = 0;     // success
    constexpr int resultError = 1;  // SQLite's generic error: a text that does not compile, a missing table, ...
}
