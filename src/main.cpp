/*
 * Entry point: passes the arguments to kelvado::run and returns its status.
 */
#include "run.h"

int main(int argc, char** argv) { return kelvado::run(argc, argv); }
