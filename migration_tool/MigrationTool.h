#pragma once

#include <ostream>

// The whole migration tool: checks the arguments, opens the content database,
// runs the migration and writes its messages to `out`. Returns the exit
// status: 0 success, 1 too few arguments, 2 the database could not be opened
// (or a path is empty, or its bytes are not UTF-8: nothing is then opened or
// created), 3 a table migration failed, 4 the tables were migrated but the
// products could not be updated (nothing of the update applied, so a later
// run repeats it).
//
// Run as root on a content database whose folder belongs to another account,
// the run acts as that account (KXFileSystem::actAsOwnerOf()), taking root
// back only to act as the owner of the update database's folder while that
// file is read and deleted. Failing to switch is an open error (status 2).
int runMigrationTool (int argc, char* argv[], std::ostream& out);
