#pragma once

#include <ostream>

// The whole run of OrvaneDatabaseSubPresetUpdater <data directory>.
//
// Finds the content directory (named by "paths.xml" in the data directory,
// else "Orvane Content" there), copies the data directory's
// "Orvane Content/SubPresets" folder into the content directory's
// "SubPresets" when the two paths differ (but never onto itself or into
// itself through a link or other path), opens "local.db" in the data directory,
// creates and migrates the "subpresets" table and registers the sub-preset
// files of the content directory's "SubPresets" folder.
//
// Returns 0 when the run reached its end, including when nothing was
// registered. Returns 1, after writing
// "\n**Error: unable to open database. terminating." to `out`, when the first
// argument is missing, empty or not UTF-8 (nothing is then created, copied
// or opened),
// or when "local.db" cannot be opened read-write as an SQLite database or is
// not a file. Returns 1, after writing
// "\n**Error: unable to register sub-presets. terminating.", when the
// registration's transaction did not commit (nothing was registered), or when
// the "subpresets" table could not be brought to its current layout (the
// registration then ran against the stored table as it is).
// Nothing else is ever written.
//
// Run as root on a data directory that belongs to another account, the whole
// run is that account's, for good, from before the first file is touched (a
// failed switch is the same open error). Whatever the identity, only regular
// files and folders are read, copied or registered, and the copy is the one
// of KXFileSystem::copyFolder().
[[nodiscard]] int runSubPresetUpdater (int argc, char* argv[], std::ostream& out);
