#pragma once

namespace sql
{

// Sets SQLite up for this process before its first use: without the memory
// statistics, whose lock every allocation would otherwise take (nothing here
// reads them). Only the first call does anything; when SQLite is already in
// use it keeps its settings. Never fails.
void prepareLibrary();

} // namespace sql
