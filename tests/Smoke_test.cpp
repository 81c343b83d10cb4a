/*
 * Checks only that the test program builds and runs one passing test.
 */
#include "TestSupport.h"
TEST (Smoke, Builds) { SUCCEED(); }
