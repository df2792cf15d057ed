#pragma once

#include <cstdio>

namespace vorlen {

// Exit statuses of vorlen-cli.
enum ExitStatus { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// Runs one vorlen-cli command line; log lines go to `log`, results to `out`.
int RunCli(int argc, char **argv, std::FILE *out, std::FILE *log);

} // namespace vorlen
