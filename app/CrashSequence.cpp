/*
 * Calls each step once, in order; no step reports a result.
 */
#include "CrashSequence.h"

void CrashSequence::run(Steps& steps)
{
    steps.stopScanner();
    steps.writeReport();
    steps.tellUser();
}
