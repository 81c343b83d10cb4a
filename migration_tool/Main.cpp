/*
 * Hands the command line and standard output to runMigrationTool, returning its result.
 */
#include "MigrationTool.h"

#include <iostream>

int main (int argc, char* argv[])
{
    return runMigrationTool (argc, argv, std::cout);
}
