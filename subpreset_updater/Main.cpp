/*
 * Runs the sub-preset updater; its result becomes the exit status.
 */
#include "SubPresetUpdater.h"

#include <iostream>

int main (int argc, char* argv[])
{
    return runSubPresetUpdater (argc, argv, std::cout);
}
