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
 * VorlenDataLoad) also starts a run, without a query: a host that never calls VorlenBeginRun gets
 * one run per load, and a host that does calls it after the load of a command that loads.
 *
 * "gameicon" is an optional data export: a VorlenIcon holding an image file (PNG) in memory. */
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

#ifdef __cplusplus
}
#endif

#endif
