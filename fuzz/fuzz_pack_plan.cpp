// Pack's planning over an arbitrary manifest and a small tree with links out of it: a dry run
// with no plug-in, so that every row is checked, scanned and planned and each rebuild refused.
// Nothing outside OUT may change, NEWGAME is not made, and every changed output is either
// packed or listed once. "$R" in the input stands for the run's folder (absolute sources).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "dll_handler.h"
#include "fuzz_memory.h"
#include "manifest.h"
#include "pack.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root, out, game, outside;
};

const Tree &MadeTree() {
    static const Tree tree = [] {
        Tree t;
        t.root = fuzzing::RunFolder();
        t.out = t.root / "out";
        t.game = t.root / "new";
        t.outside = t.root / "outside";
        fs::create_directories(t.out / "a" / "x.data.d");
        fs::create_directories(t.outside);
        fs::create_directories(t.root / "game");
        const uint8_t abc[] = {'a', 'b', 'c'};
        fuzzing::WriteBytes(t.out / "a" / "x.data", abc, 3);
        fuzzing::WriteBytes(t.out / "a" / "x.data.d" / "t.dds", abc, 2);
        fuzzing::WriteBytes(t.outside / "secret.txt", abc, 3);
        fuzzing::WriteBytes(t.root / "game" / "a.forge", abc, 1);
        fs::create_directory_symlink(t.outside, t.out / "l");
        fs::create_symlink(t.outside / "secret.txt", t.out / "a" / "f.dds");
        fs::create_symlink(t.root / "game" / "a.forge", t.root / "game" / "link.forge");
        return t;
    }();
    return tree;
}

struct Stamp {
    int64_t folder = 0, file = 0;
    bool operator==(const Stamp &) const = default;
};

Stamp StampOf(const Tree &t) {
    struct stat a {
    }, b{};
    ::stat(t.outside.c_str(), &a);
    ::stat((t.outside / "secret.txt").c_str(), &b);
    return {a.st_mtim.tv_sec * 1000000000 + a.st_mtim.tv_nsec, b.st_mtim.tv_sec * 1000000000 + b.st_mtim.tv_nsec};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Tree &tree = MadeTree();
    static const Stamp before = StampOf(tree);
    std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t at; (at = text.find("$R")) != std::string::npos;)
        text.replace(at, 2, tree.root.string());
    vorlen::Manifest manifest;
    try {
        manifest = vorlen::ParseManifest(
            "# vorlen-manifest 1\npath\tsize\txxh64\tkind\tsource\tarchive\tentry_index\tentry_name\titem_index\t"
            "item_name\ttype\n" +
            text);
    } catch (const vorlen::HostFailure &) {
        return 0;
    }
    vorlen::PackOptions options;
    options.out = tree.out.string();
    options.newGame = tree.game.string();
    options.threads = 1;
    options.dryRun = true;
    static const std::vector<vorlen::DLL_record> none;
    try {
        const vorlen::PackSummary s = vorlen::Pack(none, options, std::move(manifest));
        size_t packed = 0;
        for (const vorlen::PackedArchive &a : s.archives)
            packed += a.paths.size();
        fuzzing::Check(static_cast<size_t>(s.changed) == packed + s.notPacked.size());
    } catch (const vorlen::HostFailure &) {
    }
    fuzzing::Check(StampOf(tree) == before && !fs::exists(tree.game));
    return 0;
}
