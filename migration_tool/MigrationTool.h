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
// Run as root, the run acts as whoever controls the content database's path
// (KXSystem::ControlledPath): root, or the one account that does; a path that
// several accounts control, or that leads from an account's folder into
// someone else's, is an open error (status 2), as is a failed switch. The
// update database gets its own decision by the same rule, and is read and
// deleted with those rights alone; one whose path is refused is not opened.
int runMigrationTool (int argc, char* argv[], std::ostream& out);
