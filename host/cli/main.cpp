/*
 * Fetches the arguments through the platform layer and passes them to RunCli in argv form,
 * returning its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "cli_main.h"
#include "platform/program.h"

int main(int argc, char **argv) {
    const vorlen::platform::Utf8Console console;
    std::vector<std::string> arguments = vorlen::platform::ProgramArguments(argc, argv);
    // These point into the strings of arguments, which must not change from here on.
    std::vector<char *> pointers;
    for (std::string &a : arguments)
        pointers.push_back(a.data());
    // Ends the array as argv does, without being counted.
    pointers.push_back(nullptr);
    return vorlen::RunCli(static_cast<int>(arguments.size()), pointers.data(), stdout, stderr);
}
