#include "cli_ui.h"

#include <chrono>

#include "display_text.h"

namespace vorlen {

void CliUi::Log(const std::string &line) {
    EndProgress();
    std::fprintf(log_, "%s\n", TerminalText(line).c_str());
    std::fflush(log_);
}

std::optional<std::string> CliUi::RunOpenDialog() {
    if (answers_.empty()) return std::nullopt;
    std::string path = answers_.front();
    answers_.pop_front();
    return path;
}

void CliUi::ShowError(const std::string &message) {
    failed_ = true;
    Log("vorlen-cli: error: " + message);
}

void CliUi::SetProgress(int maximum, int position) {
    if (!showProgress_ || maximum <= 0) return;
    // Drawn at a steady rate and at the last item: a terminal line per item would cost more than
    // the items on long lists.
    const auto now = std::chrono::steady_clock::now();
    if (position < maximum && progressShown_ && now < nextProgress_) return;
    nextProgress_ = now + std::chrono::milliseconds(30);
    constexpr int kWidth = 40;
    int filled = static_cast<int>(static_cast<long long>(position) * kWidth / maximum);
    std::fprintf(log_, "\r[%s%s] %d/%d", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), position + 1, maximum + 1);
    std::fflush(log_);
    progressShown_ = true;
}

void CliUi::EndProgress() {
    if (!progressShown_) return;
    std::fprintf(log_, "\r\033[K");
    progressShown_ = false;
}

} // namespace vorlen
