/*
 * Installs the interrupt cleanup first, then exits with runCommandLine()'s result.
 */
#include "CommandLine.h"
#include "InterruptCleanup.h"

int main(int argc, char** argv)
{
    installInterruptCleanup();
    return runCommandLine(argc, argv);
}
