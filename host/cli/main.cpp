/*
 * Process entry point: results go to stdout, log lines to stderr.
 */
#include <cstdio>

#include "cli_main.h"

int main(int argc, char **argv) { return vorlen::RunCli(argc, argv, stdout, stderr); }
