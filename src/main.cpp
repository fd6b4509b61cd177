/*
 * Passes the command line to TAVIN_Main and returns its status.
 */
#include "tavin.h"

int main(int argc, char** argv)
{
    return TAVIN_Main(argc, argv);
}
