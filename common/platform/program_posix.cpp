#include "platform/program.h"

namespace vorlen::platform {

std::filesystem::path ProgramFile() {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program;
}

} // namespace vorlen::platform
