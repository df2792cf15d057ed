/* The contract between the host program and its game plug-ins.
 *
 * A plug-in is a shared library exporting the functions below by name. Only VorlenInfo and
 * VorlenTags are mandatory; the host binds the others when present. Text crossing the boundary
 * is 8-bit and NUL-terminated; text handed into a call belongs to the caller, text handed out of
 * VorlenInfo and the tag bytes belong to the plug-in and stay valid while it is loaded.
 *
 * VorlenLastError is optional: a non-empty text after a call means the call ended by an
 * unexpected failure (a file that cannot be opened or created, a read error). Every export
 * empties it on entry; the pointer stays valid until the plug-in's next call.
 *
 * VorlenBeginRun is optional. The host calls it before each command that writes files
 * (extracting ticked items, an automatic conversion after a load, a Replace, a Remove); the calls
 * up to the next VorlenBeginRun are one run. No output of a run replaces another output of the
 * same run (a later item whose output name the run already wrote is refused and counts as not
 * written; accumulating outputs such as a texture set dump are appended to). Before an output
 * replaces a file that exists and that the run did not write, the plug-in calls
 * replaceQuery(user, path) when it is not null: zero leaves the file as it is and the item counts
 * as not written. Without a query such files are replaced, as before. Each load (VorlenLoad,
 * VorlenDataLoad) also starts a run, without a query. Until a host first calls VorlenBeginRun,
 * every extract, replace and remove call is a run of its own (an item extracted twice is written
 * twice, each replacement is written); a host that calls it calls it after the load of a command
 * that loads.
 *
 * VorlenSetWriteFlags is optional: the host calls it before each run (with VorlenBeginRun) with
 * the write flags of the extract calls (VorlenWritePng, VorlenWriteGltf, below) that the
 * classic VorlenDataExtract is to honour until the next call; other bits are ignored. A host that
 * never calls it, or a plug-in without it, extracts as before.
 *
 * "gameicon" is an optional data export: a VorlenIcon holding an image file (PNG) in memory.
 *
 * Handles (below the classic functions) are an optional extension, looked up by name like
 * VorlenLastError: a host that does not look for them, or a plug-in without them, works with the
 * functions above alone.
 *
 * Calls made from inside a callback: while an export runs, the classic exports that would free
 * or reset what it uses (VorlenLoad, VorlenDataLoad, VorlenClean, VorlenBeginRun and the
 * extract, replace and remove calls) are refused: they return 0 with a VorlenLastError text and
 * log one "! " line (not again from inside the callback that line reaches). Likewise every call
 * on a handle, its close included, made from inside a call on the same handle gives
 * VorlenBadCall with its error text and one "! " line; a close so refused leaves the handle open
 * and usable, to be closed once the call returned. Calls on other handles are not affected. */
#ifndef VORLEN_PLUGIN_H
#define VORLEN_PLUGIN_H

#include <stdint.h>

#if defined(_WIN32)
#define VORLEN_EXPORT __declspec(dllexport)
#else
#define VORLEN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t VorlenFlag;     /* senders write 0 or 1; receivers take nonzero as true */
typedef uintptr_t VorlenWindow; /* native window handle: an X11 window id here, 0 = none */

typedef struct tags {
    const uint8_t *bytes;
    int32_t length;
    int32_t offset;
} tags;

typedef void (*LogCallback)(const char *line);
typedef void (*ItemCallback)(const char *line);

typedef struct VorlenIcon {
    int32_t size;         /* number of bytes of the image file */
    const uint8_t *bytes; /* the image file, readable by the host's toolkit */
} VorlenIcon;

enum { VorlenArchiveTags = 1, VorlenDataTags = 2 };

typedef void (*VorlenInfoFn)(int32_t *archiveTagCount, int32_t *dataTagCount, int32_t *version, const char **typeName,
                             const char **fileFilter, LogCallback logCallback, VorlenWindow busyWindow,
                             const char **displayName);
typedef void (*VorlenTagsFn)(tags *tagList, int32_t highIndex, uint8_t kind);
typedef void (*VorlenVoidFn)(void);
typedef VorlenFlag (*VorlenLoadFn)(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded);
typedef VorlenFlag (*VorlenIndexFlagFn)(int32_t index, VorlenFlag flag);
typedef VorlenFlag (*VorlenFileIndexFn)(const char *fileName, int32_t index);
typedef VorlenFlag (*VorlenIndexFn)(int32_t index);
typedef const char *(*VorlenLastErrorFn)(void);
typedef VorlenFlag (*ReplaceQuery)(void *user, const char *path);
typedef void (*VorlenBeginRunFn)(ReplaceQuery replaceQuery, void *user);
typedef void (*VorlenSetWriteFlagsFn)(uint32_t flags);

void VorlenInfo(int32_t *archiveTagCount, int32_t *dataTagCount, int32_t *version, const char **typeName,
                const char **fileFilter, LogCallback logCallback, VorlenWindow busyWindow, const char **displayName);
void VorlenTags(tags *tagList, int32_t highIndex, uint8_t kind);
void VorlenClean(void);
void VorlenCheck(void);
VorlenFlag VorlenLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded);
VorlenFlag VorlenFileInfo(int32_t index, VorlenFlag reserved);
VorlenFlag VorlenExtract(int32_t index, VorlenFlag dumpMode);
VorlenFlag VorlenAdd(const char *fileName, int32_t index);
VorlenFlag VorlenReplace(const char *fileName, int32_t index);
VorlenFlag VorlenRemove(int32_t index);
VorlenFlag VorlenDataFileInfo(int32_t index, VorlenFlag reserved);
VorlenFlag VorlenDataLoad(const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded);
VorlenFlag VorlenDataExtract(int32_t index, VorlenFlag dumpMode);
VorlenFlag VorlenDataAdd(const char *fileName, int32_t index);
VorlenFlag VorlenDataReplace(const char *fileName, int32_t index);
VorlenFlag VorlenDataRemove(int32_t index);
const char *VorlenLastError(void);
void VorlenBeginRun(ReplaceQuery replaceQuery, void *user);
void VorlenSetWriteFlags(uint32_t flags);

/* ---- Handles ----
 *
 * A handle is one opened file with its own item list, log, run of outputs and last error; it
 * shares nothing with the classic functions (their current archive and datafile, their log and
 * working folder) nor with other handles. Different handles may be used on different threads
 * at once; one handle is used by one thread at a time. Every function lets no failure escape
 * and tells how the call went by its status:
 *   VorlenOk       done;
 *   VorlenNotDone  the plug-in gave up on the file or the item (not a file it knows, a damaged
 *                  entry, an output the run refuses); the handle's log lines say why;
 *   VorlenFailed   an unexpected failure (a file that cannot be opened, read or created);
 *   VorlenBadCall  a null handle or pointer, an index outside the list, a flag the plug-in does
 *                  not know (so a host learns which flags a plug-in offers).
 * After VorlenFailed and VorlenBadCall the handle's error text (VorlenArchiveError) says what
 * happened; it is empty after VorlenOk, and after VorlenNotDone unless the plug-in offers
 * VorlenFeatureReasons (below), and valid until the handle's next call.
 *
 * The log callback gets the handle's lines ("! " failures, "- " warnings, plain progress) with
 * the user pointer given at open, only inside that handle's calls and on their thread. Text
 * handed in belongs to the caller; item names belong to the handle and stay valid until it is
 * closed. A run of outputs is as for VorlenBeginRun, but the handle's own: opening starts one
 * without a query, VorlenArchiveBeginRun starts the next. The file stays open from a successful
 * open to the close, so that a run of extractions reads it without opening it again. */
typedef int32_t VorlenStatus;
enum { VorlenOk = 0, VorlenNotDone = 1, VorlenFailed = 2, VorlenBadCall = 3 };

typedef void (*VorlenHandleLog)(void *user, const char *line);

/* One item of a handle's list. */
typedef struct VorlenItem {
    const char *name; /* as the list shows it; owned by the handle */
    uint64_t size;    /* an archive entry's stored size; a datafile record's length */
    int64_t time;     /* an archive entry's time in seconds since 1970-01-01 UTC; 0 for records */
    uint32_t id;      /* a datafile record's id; 0 for archive entries */
    uint32_t type;    /* a datafile record's resource type id; 0 for archive entries */
} VorlenItem;

/* Flags of the extract calls. The write flags name formats written beside or in place of the
 * usual ones; a plug-in refuses with VorlenBadCall every flag it does not offer. */
enum {
    VorlenExtractDump = 1,  /* the stored bytes raw, as the dumpMode of the classic calls */
    VorlenWritePng = 0x100, /* datafile textures: a PNG image of the top level as well */
    VorlenWriteGltf = 0x200 /* datafile meshes: glTF as well as OBJ and MTL */
};

typedef struct VorlenArchive VorlenArchive;

/* Opens the archive `path`. *archive gets a handle in every case except when not even that
 * could be made (then NULL, VorlenFailed); after any status but VorlenOk it lists no items and
 * only its error and close serve. Close it in every case. */
typedef VorlenStatus (*VorlenArchiveOpenFn)(const char *path, VorlenHandleLog log, void *user, VorlenArchive **archive);
typedef VorlenStatus (*VorlenArchiveCountFn)(VorlenArchive *archive, int32_t *count);
/* Item `index` of the list, in the order of the archive's entry table. */
typedef VorlenStatus (*VorlenArchiveItemFn)(VorlenArchive *archive, int32_t index, VorlenItem *item);
/* Starts the handle's next run; replaceQuery (may be NULL) as for VorlenBeginRun. */
typedef VorlenStatus (*VorlenArchiveBeginRunFn)(VorlenArchive *archive, ReplaceQuery replaceQuery, void *user);
/* Writes item `index` into `folder` (NULL or empty: the working folder) under its name;
 * flags: VorlenExtractDump or none. */
typedef VorlenStatus (*VorlenArchiveExtractFn)(VorlenArchive *archive, int32_t index, const char *folder,
                                               uint32_t flags);
/* Never NULL; for a NULL handle a fixed text. */
typedef const char *(*VorlenArchiveErrorFn)(VorlenArchive *archive);
/* Frees the handle and closes its file; NULL is ignored. */
typedef void (*VorlenArchiveCloseFn)(VorlenArchive *archive);

/* One replacement of a rebuild: item `index` of the handle's list gets the contents of the file
 * `path`. */
typedef struct VorlenReplacement {
    int32_t index;
    const char *path;
} VorlenReplacement;

/* Optional, looked up by name like the other handle functions.
 * Writes `output` (replaced only whole: temporary name, rename) as the handle's archive with
 * every listed entry's data replaced by its file, stored again in blocks as VorlenReplace stores
 * one; indices distinct (else VorlenBadCall). VorlenNotDone, writing nothing, when any
 * replacement is refused (its log line says why). `output` must not be the handle's file nor a
 * replacement's (refused as any output the run may not write: VorlenNotDone). */
typedef VorlenStatus (*VorlenArchiveRebuildFn)(VorlenArchive *archive, const VorlenReplacement *replacements,
                                               int32_t count, const char *output);
/* Optional: lets the handle's extraction decode one entry's blocks on up to `threads` threads
 * (1, the default, decodes on the caller's thread; at most 64 are used); memory stays bounded (a
 * window of blocks); below 1 is a bad call. */
typedef VorlenStatus (*VorlenArchiveSetThreadsFn)(VorlenArchive *archive, int32_t threads);

VorlenStatus VorlenArchiveOpen(const char *path, VorlenHandleLog log, void *user, VorlenArchive **archive);
VorlenStatus VorlenArchiveCount(VorlenArchive *archive, int32_t *count);
VorlenStatus VorlenArchiveItem(VorlenArchive *archive, int32_t index, VorlenItem *item);
VorlenStatus VorlenArchiveBeginRun(VorlenArchive *archive, ReplaceQuery replaceQuery, void *user);
VorlenStatus VorlenArchiveExtract(VorlenArchive *archive, int32_t index, const char *folder, uint32_t flags);
VorlenStatus VorlenArchiveRebuild(VorlenArchive *archive, const VorlenReplacement *replacements, int32_t count,
                                   const char *output);
VorlenStatus VorlenArchiveSetThreads(VorlenArchive *archive, int32_t threads);
const char *VorlenArchiveError(VorlenArchive *archive);
void VorlenArchiveClose(VorlenArchive *archive);

/* Datafile handles: the same family for one datafile, and a preview of an item in memory. A
 * plug-in that lacks them is found without them as for any optional function. */
typedef struct VorlenDatafile VorlenDatafile;

/* An image of 8-bit channels, straight alpha: width * height pixels, rows from the top, each
 * pixel R, G, B, A. A texture's image (a preview's `image`, a mesh's `images`) has the first
 * stored row first, colours as the PNG files have them: the pixels of the PNG file that
 * VorlenWritePng writes of that texture. */
typedef struct VorlenImage {
    int32_t width;
    int32_t height;
    const uint8_t *rgba;
} VorlenImage;

/* A run of a mesh's triangles drawn with one material. */
typedef struct VorlenMeshPart {
    int32_t firstTriangle;
    int32_t triangleCount;
    const char *material; /* the material's name */
    int32_t image;        /* its diffuse texture in `images`; -1 when it has none in this datafile */
} VorlenMeshPart;

enum { VorlenPreviewTexture = 1, VorlenPreviewMesh = 2 };

/* An item's data in memory. The plug-in makes it and everything it points to; it stays valid,
 * also after its handle is closed, until the host passes it to VorlenPreviewFree, the only way
 * to free it (the plug-in's allocator is not the host's). */
typedef struct VorlenPreview {
    int32_t kind;      /* VorlenPreviewTexture or VorlenPreviewMesh */
    VorlenImage image; /* a texture: its top level (or the level asked for); a mesh: 0 by 0 */
    int32_t vertexCount;
    const float *positions; /* 3 per vertex: x, y, z */
    const float *texcoords; /* 2 per vertex: u, v; NULL when the mesh has none */
    int32_t triangleCount;
    const uint32_t *triangles; /* 3 vertex indices per triangle, each below vertexCount */
    int32_t partCount;
    const VorlenMeshPart *parts; /* in triangle order, covering every triangle once */
    int32_t imageCount;
    const VorlenImage *images; /* the materials' textures, each decoded once */
    /* Added later; a host reads them only from a plug-in that offers VorlenArchiveOpenEntry,
     * which came with them. A texture: the mip count its head gives (`image` is the top level, or
     * the level VorlenDatafilePreviewLevel was asked for) and its format ("DXT1", "DXT3", "DXT5",
     * "GREY" or "UNKNOWN"); a mesh: 0 and "". */
    int32_t mipCount;
    const char *formatName;
} VorlenPreview;

typedef VorlenStatus (*VorlenDatafileOpenFn)(const char *path, VorlenHandleLog log, void *user,
                                             VorlenDatafile **datafile);
typedef VorlenStatus (*VorlenDatafileCountFn)(VorlenDatafile *datafile, int32_t *count);
typedef VorlenStatus (*VorlenDatafileItemFn)(VorlenDatafile *datafile, int32_t index, VorlenItem *item);
typedef VorlenStatus (*VorlenDatafileBeginRunFn)(VorlenDatafile *datafile, ReplaceQuery replaceQuery, void *user);
/* flags: VorlenExtractDump, VorlenWritePng, VorlenWriteGltf, as the plug-in offers them. */
typedef VorlenStatus (*VorlenDatafileExtractFn)(VorlenDatafile *datafile, int32_t index, const char *folder,
                                                uint32_t flags);
/* *preview gets the item's data, or NULL with VorlenNotDone for an item of another kind than
 * texture or mesh. */
typedef VorlenStatus (*VorlenDatafilePreviewFn)(VorlenDatafile *datafile, int32_t index, VorlenPreview **preview);
typedef void (*VorlenPreviewFreeFn)(VorlenPreview *preview);
/* Optional: as VorlenDatafilePreview, with mip level `level` of a texture in `image` (its size
 * that level's; mipCount and formatName as for level 0). Level 0 gives what VorlenDatafilePreview
 * gives, for any item; a negative level, or one at or beyond the texture's mipCount (any level
 * above 0 of an item that is no texture), is a bad call. Freed by VorlenPreviewFree. */
typedef VorlenStatus (*VorlenDatafilePreviewLevelFn)(VorlenDatafile *datafile, int32_t index, int32_t level,
                                                     VorlenPreview **preview);
/* Optional: the same as VorlenArchiveRebuild for a datafile: a texture from a DDS file, a string
 * package from a text file, each as VorlenDataReplace reads and checks it (every refusal and
 * check the same). */
typedef VorlenStatus (*VorlenDatafileRebuildFn)(VorlenDatafile *datafile, const VorlenReplacement *replacements,
                                                int32_t count, const char *output);

/* Optional, looked up by name: the rebuilds as the classic VorlenReplace, VorlenRemove and
 * VorlenDataReplace write them, over a handle, so that a host needs no current file for them.
 * As VorlenArchiveRebuild and VorlenDatafileRebuild, with `flags` (a flag the plug-in does not
 * offer is a bad call) and with `output` NULL or empty for the file the classic call writes,
 * beside the handle's file and named as it names it: an archive's path with "NEW.forge" in place
 * of its extension, a datafile's with "NEW" (a datafile handle over bytes in memory has no such
 * file: a bad call). The replace query, the sources no output may replace and the outcomes are
 * the handle's. VorlenArchiveRebuildWith offers both flags below; with VorlenRebuildStored one
 * replacement writes what VorlenReplace writes, with its lines and refusals, and
 * VorlenRebuildRemove writes what VorlenRemove writes. VorlenDatafileRebuildWith offers
 * VorlenRebuildStored, which changes nothing there: one replacement writes what
 * VorlenDataReplace writes. Records are removed, and files added, only by the classic calls. */
enum {
    VorlenRebuildStored = 1, /* an archive's new data stored in blocks uncompressed, as VorlenReplace stores it,
                                whatever its own entries hold */
    VorlenRebuildRemove = 2  /* the one item listed (a list of one; its path is not read and may be NULL) is left
                                out, as VorlenRemove leaves it out, instead of replaced */
};
typedef VorlenStatus (*VorlenArchiveRebuildWithFn)(VorlenArchive *archive, const VorlenReplacement *replacements,
                                                   int32_t count, const char *output, uint32_t flags);
typedef VorlenStatus (*VorlenDatafileRebuildWithFn)(VorlenDatafile *datafile, const VorlenReplacement *replacements,
                                                    int32_t count, const char *output, uint32_t flags);
typedef const char *(*VorlenDatafileErrorFn)(VorlenDatafile *datafile);
typedef void (*VorlenDatafileCloseFn)(VorlenDatafile *datafile);
/* Optional: lets the handle's extraction deflate one texture's PNG file (VorlenWritePng) on up to
 * `threads` threads (1, the default, on the caller's thread; at most 64 are used); the file is
 * the same bytes whatever the number, and memory stays bounded (a few pieces of about 1 MiB a
 * thread); below 1 is a bad call. */
typedef VorlenStatus (*VorlenDatafileSetThreadsFn)(VorlenDatafile *datafile, int32_t threads);

/* Decodes entry `index` of `archive` into memory and opens a datafile handle over those bytes,
 * as VorlenDatafileOpen over a file (nothing is written to disk; the new handle keeps its own
 * copy and does not need `archive` afterwards). *datafile as for VorlenDatafileOpen; an entry
 * that holds no datafile, or that decodes to more than the plug-in holds in memory (a "! " line
 * says so before anything is decoded), gives VorlenNotDone. Errors of the archive itself (a null handle, an
 * index outside its list) go to `archive`'s error text with no handle made. */
typedef VorlenStatus (*VorlenArchiveOpenEntryFn)(VorlenArchive *archive, int32_t index, VorlenHandleLog log,
                                                 void *user, VorlenDatafile **datafile);

/* Optional: VorlenArchiveExtract of item `index` into `folder` with `flags` (the same file, status,
 * lines and outcomes) that in the same decoding keeps the entry's bytes in memory when it decodes
 * to at most 64 MiB: after VorlenOk *datafile then gets a datafile handle over them, as
 * VorlenArchiveOpenEntry makes one, its path that of the file written (its open's lines go to
 * `log` with `user`, also when they tell it is no datafile). *datafile is NULL after any other
 * status, for a dump, for an entry over the budget and for bytes that hold no datafile; a NULL
 * `datafile` is a bad call. */
typedef VorlenStatus (*VorlenArchiveExtractOpenFn)(VorlenArchive *archive, int32_t index, const char *folder,
                                                   uint32_t flags, VorlenHandleLog log, void *user,
                                                   VorlenDatafile **datafile);

VorlenStatus VorlenDatafileOpen(const char *path, VorlenHandleLog log, void *user, VorlenDatafile **datafile);
VorlenStatus VorlenDatafileCount(VorlenDatafile *datafile, int32_t *count);
VorlenStatus VorlenDatafileItem(VorlenDatafile *datafile, int32_t index, VorlenItem *item);
VorlenStatus VorlenDatafileBeginRun(VorlenDatafile *datafile, ReplaceQuery replaceQuery, void *user);
VorlenStatus VorlenDatafileExtract(VorlenDatafile *datafile, int32_t index, const char *folder, uint32_t flags);
VorlenStatus VorlenDatafilePreview(VorlenDatafile *datafile, int32_t index, VorlenPreview **preview);
void VorlenPreviewFree(VorlenPreview *preview);
VorlenStatus VorlenDatafilePreviewLevel(VorlenDatafile *datafile, int32_t index, int32_t level,
                                        VorlenPreview **preview);
VorlenStatus VorlenDatafileRebuild(VorlenDatafile *datafile, const VorlenReplacement *replacements, int32_t count,
                                    const char *output);
VorlenStatus VorlenArchiveRebuildWith(VorlenArchive *archive, const VorlenReplacement *replacements, int32_t count,
                                      const char *output, uint32_t flags);
VorlenStatus VorlenDatafileRebuildWith(VorlenDatafile *datafile, const VorlenReplacement *replacements, int32_t count,
                                       const char *output, uint32_t flags);
const char *VorlenDatafileError(VorlenDatafile *datafile);
void VorlenDatafileClose(VorlenDatafile *datafile);
VorlenStatus VorlenDatafileSetThreads(VorlenDatafile *datafile, int32_t threads);
VorlenStatus VorlenArchiveOpenEntry(VorlenArchive *archive, int32_t index, VorlenHandleLog log, void *user,
                                    VorlenDatafile **datafile);
VorlenStatus VorlenArchiveExtractOpen(VorlenArchive *archive, int32_t index, const char *folder, uint32_t flags,
                                      VorlenHandleLog log, void *user, VorlenDatafile **datafile);

/* ---- Lines and information ----
 *
 * Optional, looked up by name like the other handle functions: what a host shows of an item in
 * its list and under "Information", so that a host needs no classic load for them.
 *
 * *line gets the list's line of item `index` as the classic load's item callback gives it, with
 * `expanded` as VorlenLoad's (VorlenDataLoad's for a datafile). The text belongs to the handle
 * and stays valid until the handle's next call. A NULL `line` or an index outside the list is a
 * bad call (*line then NULL).
 *
 * The information calls log the item's details through the handle's log callback, the same
 * lines as VorlenFileInfo (VorlenDataFileInfo) logs through the classic log; an index outside
 * the list is a bad call with no line. A plug-in whose classic exports give no information of a
 * kind does not export that kind's call. */
typedef VorlenStatus (*VorlenArchiveItemLineFn)(VorlenArchive *archive, int32_t index, VorlenFlag expanded,
                                                const char **line);
typedef VorlenStatus (*VorlenArchiveItemInfoFn)(VorlenArchive *archive, int32_t index);
typedef VorlenStatus (*VorlenDatafileItemLineFn)(VorlenDatafile *datafile, int32_t index, VorlenFlag expanded,
                                                 const char **line);
typedef VorlenStatus (*VorlenDatafileItemInfoFn)(VorlenDatafile *datafile, int32_t index);

VorlenStatus VorlenArchiveItemLine(VorlenArchive *archive, int32_t index, VorlenFlag expanded, const char **line);
VorlenStatus VorlenArchiveItemInfo(VorlenArchive *archive, int32_t index);
VorlenStatus VorlenDatafileItemLine(VorlenDatafile *datafile, int32_t index, VorlenFlag expanded, const char **line);
VorlenStatus VorlenDatafileItemInfo(VorlenDatafile *datafile, int32_t index);

/* ---- Outcomes ----
 *
 * Optional, looked up by name like the handles; VorlenFeatures tells that a plug-in offers them.
 * A host that sets an outcome callback on a handle learns from each of its calls that write
 * files (VorlenArchiveExtract, VorlenDatafileExtract, VorlenArchiveRebuild,
 * VorlenDatafileRebuild) what the call wrote and what it did not, as data: one VorlenOutcome for
 * every output written, and one for every output or item not written with the reason's code and
 * text. The callback is called inside the call, on its thread, before the call returns; the
 * outcome and its texts are valid only during the callback. The log lines stay for people: a host
 * need parse none of them.
 *
 * A call that returns VorlenOk reported every output it wrote and no refusal; a call that returns
 * VorlenNotDone or VorlenFailed reported, besides what it wrote before it stopped, at least one
 * refusal (for VorlenFailed, its text is the error text). VorlenBadCall reports nothing. */
enum { VorlenFeatureOutcomes = 1, VorlenFeatureReasons = 2 };
/* VorlenFeatureReasons: after a handle's call returns VorlenNotDone, its error text tells why: the
 * "! " line that told it, without the "! " (the last one of the call), or empty when the call
 * logged none. For VorlenArchiveOpenEntry that is the new handle's text, or the archive's when
 * no handle was made. A plug-in without the bit leaves it empty, and its log alone tells.
 *
 * The features of this plug-in beyond the exports a host finds by name: VorlenFeatureOutcomes,
 * VorlenFeatureReasons. Bits a host does not know are to be ignored. */
typedef uint32_t (*VorlenFeaturesFn)(void);

/* What an output is to the call that wrote it. */
enum {
    VorlenOutputItem = 1,    /* the item's own data: an entry's datafile, a record's dump, texture, text or model */
    VorlenOutputLinked = 2,  /* written for another item's output: a mesh's material library and textures */
    VorlenOutputRunning = 3, /* grows over the run and is rewritten whole by each item that adds to it (the
                                texture set dump): a later outcome of the same path replaces the earlier */
    VorlenOutputRebuilt = 4  /* a rebuilt archive or datafile */
};

/* Why an output or an item is not written. A host takes a code it does not know as
 * VorlenRefusedOther. */
enum {
    VorlenWritten = 0,            /* no refusal: the outcome is an output written */
    VorlenRefusedOther = 1,       /* none of the below; the text tells */
    VorlenRefusedCollision = 2,   /* an earlier output of this run has that name */
    VorlenRefusedKept = 3,        /* a file of that name is there, and the replace query kept it */
    VorlenRefusedSource = 4,      /* the output would take the place of a file the call reads */
    VorlenRefusedNotWritable = 5, /* the output cannot be created or written there (a folder has its name) */
    VorlenRefusedPixelFormat = 6, /* a replacement texture of another pixel format or shape than the item's */
    VorlenRefusedDamaged = 7,     /* the item's data, or the file around it, is damaged or shorter than listed */
    VorlenRefusedBudget = 8,      /* it would take more memory or output than the call allows */
    VorlenRefusedUnsupported = 9  /* the item's type is written to no file */
};

typedef struct VorlenOutcome {
    int32_t refusal;      /* VorlenWritten for an output written, else why not */
    int32_t kind;         /* an output's VorlenOutput... kind; 0 for a refusal */
    const char *path;     /* the output, relative to the call's folder with "/" between its folders (a
                             rebuild's output: as the call named it); for a refusal the output refused,
                             or "" when the item was refused before any output was named */
    uint64_t size;        /* bytes of the output; 0 for a refusal */
    uint64_t xxh64;       /* XXH64, seed 0, of those bytes as they were written; 0 for a refusal */
    const char *text;     /* for a refusal, why: its "! " log line without the "! "; "" for an output */
    int32_t index;        /* the item of the handle's list that the call was for; -1 for a rebuild */
    const char *itemName; /* that item's name, type and size as VorlenItem gives them; "" and 0 for -1 */
    uint32_t itemType;
    uint64_t itemSize;
} VorlenOutcome;

typedef void (*VorlenOutcomeFn)(void *user, const VorlenOutcome *outcome);
/* Sets the handle's outcome callback and its user pointer, for its calls from now on; NULL
 * (as after the open) reports nothing. */
typedef VorlenStatus (*VorlenArchiveOutcomesFn)(VorlenArchive *archive, VorlenOutcomeFn outcome, void *user);
typedef VorlenStatus (*VorlenDatafileOutcomesFn)(VorlenDatafile *datafile, VorlenOutcomeFn outcome, void *user);

uint32_t VorlenFeatures(void);
VorlenStatus VorlenArchiveOutcomes(VorlenArchive *archive, VorlenOutcomeFn outcome, void *user);
VorlenStatus VorlenDatafileOutcomes(VorlenDatafile *datafile, VorlenOutcomeFn outcome, void *user);

#ifdef __cplusplus
}
#endif

#endif
