/*
 * Hands the command line to runQuordl and returns its exit status.
 */
#include "cli/QuordlCommands.h"

int main(int argc, char** argv)
{
    return quor::runQuordl(argc, argv);
}
