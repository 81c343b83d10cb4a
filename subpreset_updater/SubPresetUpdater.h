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
// Run as root, the run acts as whoever controls the data directory's path
// (KXSystem::ControlledPath): root, or the one account that does, for good,
// from before the first file is written. A path that several accounts
// control, or that leads from an account's folder into someone else's, is
// the open error, as is a failed switch. The content directory's "SubPresets"
// is used only when the same identity controls it (with whoever wrote
// "paths.xml"): otherwise nothing is copied into it and nothing of it is
// registered. Whatever the identity, only regular files and folders are
// read, copied or registered, and the copy is KXSystem::copyFolder().
[[nodiscard]] int runSubPresetUpdater (int argc, char* argv[], std::ostream& out);
