// The host's commands for a program without a window, such as vorlen-cli: every call names what
// it works on (the page, the items, the replacement file, the output folder) where the window's
// commands read its boxes, lists and dialogs. Log lines go to a stream as they come, listings to
// another stream or into memory. The same plug-in scan, recognition and plug-in calls as the
// window's, so both log and write the same.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "dll_handler.h"
#include "line_list.h"

namespace vorlen {

struct SessionOptions {
    bool expanded = false;     // expanded item lines
    bool dump = false;         // raw copies instead of conversions
    bool png = false;          // textures also as PNG
    bool gltf = false;         // meshes also as glTF
    bool alwaysOpen = false;   // datafiles opened without checking their tags
    bool autoConvert = false;  // a lone item extracted right after opening
    bool keepOld = false;      // existing files kept; otherwise replaced
    std::optional<int> plugin; // the plug-in at this selector position, instead of recognition
    std::string outputFolder;  // where extractions write; empty: the working folder
    bool showProgress = false; // a progress bar drawn on the log stream
    bool quiet = false;        // only "! " lines and the program's own errors are logged
    bool exactSizes = false;   // a streamed listing's expanded lines end in exact byte counts
};

// One listing line: index, tab, `text` as written to the terminal, newline.
void AppendListingLine(std::string &out, size_t index, std::string_view text);

class CommandSession {
public:
    // `program` names the program in front of its error lines ("vorlen-cli: error: ...").
    CommandSession(const std::string &program, std::FILE *log, SessionOptions options);
    ~CommandSession();
    CommandSession(const CommandSession &) = delete;
    CommandSession &operator=(const CommandSession &) = delete;

    // Loads the plug-ins of `folder` only, or of the usual folders.
    void ScanPlugins(const std::optional<std::string> &folder = std::nullopt);
    // The loaded plug-ins' selector texts, position 1 first.
    std::vector<std::string> PluginLines() const;
    std::vector<DLL_record> Plugins();
    int PluginCount();

    // Opens `path` on `page` (kArchives or kDatafiles) as the page's open button does; with
    // `listing`, the items are written there as the plug-in reports them and not kept. True when
    // a plug-in recognised the file, has the load operation and loaded it, and the listing was
    // written whole.
    // `shownName` names the file in the program's own error lines (the path when empty).
    bool Open(int page, const std::string &path, std::FILE *listing = nullptr, const std::string &shownName = {});
    // False when the listing of the latest Open could not be written whole.
    bool ListingWritten() const;
    // The opened page's items as the plug-in gave them.
    const LineList &Items() const;
    int Page() const { return page_; }
    // The opened items' names as the plug-in gives them (its handles' fields), in list order.
    std::vector<std::string> ItemNames();
    // The items whose text matches `pattern` as Select's rule has it.
    std::vector<int> Matching(const std::string &pattern) const;

    // The list commands on the opened file's items (in ascending order for Extract).
    void Information(int index);
    void Extract(const std::vector<int> &indices);
    void Replace(int index, const std::string &file);
    void Remove(int index);
    // True when the current plug-in has the operation of `Information`, ... on the opened page.
    enum class Operation { Information, Extract, Replace, Remove };
    bool Offers(Operation operation);
    const CommandOutcome &Outcome() const;

    // Whether the output folder is a folder; shows why when it is not.
    bool CheckOutputFolder();

    // A line of the log, and an unexpected failure: its message after "vorlen-cli: error: ".
    void Log(const std::string &line);
    // A line logged also when quiet: one that tells why the command fails.
    void LogError(const std::string &line);
    void ShowError(const std::string &message);
    // True once an unexpected failure was shown.
    bool Failed() const;

private:
    class Front;
    // Writes the opened items to `listing`, each expanded line with the size the plug-in's
    // handles give it; false after showing why when they give none or not as many.
    bool WriteSizedListing(const DLL_record &record, const std::string &path, std::FILE *listing);

    SessionOptions options_;
    std::unique_ptr<Front> front_;
    std::unique_ptr<Commands> commands_;
    int page_ = kArchives;
    bool listingWritten_ = true;
};

} // namespace vorlen
