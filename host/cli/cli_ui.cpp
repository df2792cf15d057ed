/*
 * Sends list items, log lines, errors and progress to C streams for a command that runs without
 * windows. Items of the page chosen with StreamList are numbered, buffered and written in large
 * chunks, while the other page's stay in memory; EndStream must follow the last item, or the
 * buffered tail is not written. The progress bar and the log lines share one stream, so Log erases
 * the bar before it writes.
 */
#include "cli_ui.h"

#include <charconv>
#include <chrono>

#include "display_text.h"

namespace vorlen {

namespace {

// Lines are written once this many bytes of them are waiting.
constexpr size_t kStreamChunk = 256 * 1024;

} // namespace

void AppendListingLine(std::string &out, size_t index, std::string_view text) {
    char digits[24];
    // to_chars writes no terminator, so the digits are appended as a range; 24 bytes hold the 20
    // digits of the largest 64-bit index.
    out.append(digits, std::to_chars(digits, digits + sizeof digits, index).ptr);
    out += '\t';
    AppendTerminalText(out, text);
    out += '\n';
}

void CliUi::ClearList(int page) {
    if (page == streamPage_)
        streamed_ = 0;
    else
        List(page).Clear();
}

void CliUi::AddListItem(int page, std::string_view line) {
    if (page != streamPage_) return List(page).Add(line);
    AppendListingLine(streamChunk_, streamed_++, line);
    if (streamChunk_.size() < kStreamChunk) return;
    if (std::fwrite(streamChunk_.data(), 1, streamChunk_.size(), streamOut_) != streamChunk_.size())
        streamFailed_ = true;
    // Emptied even after a failed write: the numbering goes on and EndStream reports the failure.
    streamChunk_.clear();
}

int CliUi::ListCount(int page) const { return static_cast<int>(page == streamPage_ ? streamed_ : List(page).Size()); }

void CliUi::StreamList(int page, std::FILE *out) {
    streamPage_ = page;
    streamOut_ = out;
    streamed_ = 0;
    streamFailed_ = false;
    streamChunk_.clear();
    streamChunk_.reserve(kStreamChunk + 1024);
}

bool CliUi::EndStream() {
    if (!streamOut_) return true;
    if (std::fwrite(streamChunk_.data(), 1, streamChunk_.size(), streamOut_) != streamChunk_.size())
        streamFailed_ = true;
    streamChunk_.clear();
    // stdio may still hold bytes that fwrite accepted, so a full disk can show up only here.
    if (std::fflush(streamOut_) != 0) streamFailed_ = true;
    return !streamFailed_;
}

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
    // Widened before multiplying, so a long list can't overflow int. Position 10 of maximum 20
    // fills 20 of the 40 cells and prints 11/21.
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
