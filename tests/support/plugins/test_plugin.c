/* Stand-in plug-ins for the host's tests, built three ways:
 *   TEST_PLUGIN_NOINFO   lacks VorlenInfo, so the host must reject it;
 *   TEST_PLUGIN_MINIMAL  only the two mandatory operations; archive tag "MINI" at 0, no data tags;
 *   TEST_PLUGIN_FULL     every operation, each call logged as "call NAME ARGS"; archive tags
 *                        "FULLARC" at 0 and "ZZ" at 8, data tag "FULLDAT" at 0;
 *   TEST_PLUGIN_LOADER   as the full one without the two extract operations;
 *   TEST_PLUGIN_WITHDEP  as the minimal one, its version taken from a library of its own that
 *                        lies beside it (libtestdep.so).
 * Names come from the library's own file name, so that copies under other names tell themselves
 * apart. The full plug-in's behaviour is steered by environment variables read at call time:
 *   TESTPLUGIN_LINES       item lines reported by the loads, separated by ';' (default a;b;c)
 *   TESTPLUGIN_FALSE       list index whose indexed calls return false without a log line
 *   TESTPLUGIN_GIVEUP      list index whose indexed calls log "! gave up" and return false
 *   TESTPLUGIN_FAIL        name of an operation that ends by an unexpected failure
 *   TESTPLUGIN_MARK        a file that every stand-in creates as soon as it is loaded, before
 *                          the host calls anything: it tells whether the code ran at all */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/module_name.h"
#include "vorlen_plugin.h"

#ifdef TEST_PLUGIN_LOADER
#define TEST_PLUGIN_FULL 1
#endif
#ifdef TEST_PLUGIN_WITHDEP
int TestDepVersion(void);
#endif

static LogCallback hostLog;
static char lastError[256];
static char displayName[300];
static char typeName[300];

__attribute__((constructor)) static void MarkLoaded(void) {
    const char *mark = getenv("TESTPLUGIN_MARK");
    FILE *file = mark && *mark ? fopen(mark, "a") : NULL;
    if (file) fclose(file);
}

static const char *OwnName(void) { return VorlenModuleFileName((const void *)&OwnName); }

static void Say(const char *fmt, const char *a, long b, long c) {
    char line[512];
    snprintf(line, sizeof line, fmt, a, b, c);
    if (hostLog) hostLog(line);
}

static int Failing(const char *op) {
    const char *fail = getenv("TESTPLUGIN_FAIL");
    lastError[0] = 0;
    if (fail && strcmp(fail, op) == 0) {
        snprintf(lastError, sizeof lastError, "%s failed in %s", op, OwnName());
        return 1;
    }
    return 0;
}

#ifndef TEST_PLUGIN_NOINFO
VORLEN_EXPORT void VorlenInfo(int32_t *archiveTagCount, int32_t *dataTagCount, int32_t *version, const char **type,
                              const char **fileFilter, LogCallback logCallback, VorlenWindow busyWindow,
                              const char **display) {
    (void)busyWindow;
    lastError[0] = 0;
    hostLog = logCallback;
    snprintf(displayName, sizeof displayName, "Test %s", OwnName());
    snprintf(typeName, sizeof typeName, "Type %s", OwnName());
#ifdef TEST_PLUGIN_FULL
    *archiveTagCount = 2;
    *dataTagCount = 1;
    *version = 1200;
    *fileFilter = "Full files|*.full";
#elif defined(TEST_PLUGIN_WITHDEP)
    *archiveTagCount = 1;
    *dataTagCount = 0;
    *version = TestDepVersion();
    *fileFilter = "Mini files|*.mini";
#else
    *archiveTagCount = 1;
    *dataTagCount = 0;
    *version = 850;
    *fileFilter = "Mini files|*.mini";
#endif
    *type = typeName;
    *display = displayName;
    Failing("VorlenInfo");
}
#endif

static const uint8_t kMini[] = "MINI";
static const uint8_t kFullArc[] = "FULLARC";
static const uint8_t kZz[] = "ZZ";
static const uint8_t kFullDat[] = "FULLDAT";

VORLEN_EXPORT void VorlenTags(tags *tagList, int32_t highIndex, uint8_t kind) {
    lastError[0] = 0;
    Say("call VorlenTags%s %ld %ld", "", (long)highIndex, (long)kind);
    if (!tagList) return;
#ifdef TEST_PLUGIN_FULL
    if (kind == 1) {
        tagList[0].bytes = kFullArc, tagList[0].length = 7, tagList[0].offset = 0;
        tagList[1].bytes = kZz, tagList[1].length = 2, tagList[1].offset = 8;
    } else if (kind == 2) {
        tagList[0].bytes = kFullDat, tagList[0].length = 7, tagList[0].offset = 0;
    }
#else
    if (kind == 1) tagList[0].bytes = kMini, tagList[0].length = 4, tagList[0].offset = 0;
#endif
}

#ifdef TEST_PLUGIN_FULL
VORLEN_EXPORT const char *VorlenLastError(void) { return lastError; }
VORLEN_EXPORT void VorlenClean(void) { lastError[0] = 0; }
VORLEN_EXPORT void VorlenCheck(void) { lastError[0] = 0; }

static void Report(ItemCallback *itemCallback, VorlenFlag expanded) {
    const char *env = getenv("TESTPLUGIN_LINES");
    char lines[4096];
    snprintf(lines, sizeof lines, "%s", env ? env : "a;b;c");
    if (!*lines) return;
    for (char *save = NULL, *line = strtok_r(lines, ";", &save); line; line = strtok_r(NULL, ";", &save)) {
        char text[4200];
        snprintf(text, sizeof text, expanded ? "%s (expanded)" : "%s", line);
        (*itemCallback)(text);
    }
}

static VorlenFlag Load(const char *op, const char *fileName, ItemCallback *itemCallback, VorlenFlag expanded) {
    if (Failing(op)) return 0;
    char line[4200];
    snprintf(line, sizeof line, "call %s %s %d", op, fileName, expanded ? 1 : 0);
    if (hostLog) hostLog(line);
    Report(itemCallback, expanded);
    return 1;
}

static int GivingUp(int32_t index) {
    const char *giveUp = getenv("TESTPLUGIN_GIVEUP");
    if (!giveUp || atoi(giveUp) != index) return 0;
    if (hostLog) hostLog("! gave up");
    return 1;
}

static VorlenFlag Result(int32_t index) {
    if (GivingUp(index)) return 0;
    const char *no = getenv("TESTPLUGIN_FALSE");
    return (no && atoi(no) == index) ? 0 : 1;
}

static VorlenFlag IndexFlag(const char *op, int32_t index, VorlenFlag flag) {
    if (Failing(op)) return 0;
    Say("call %s %ld %ld", op, (long)index, (long)(flag ? 1 : 0));
    return Result(index);
}

static VorlenFlag FileIndex(const char *op, const char *fileName, int32_t index) {
    if (Failing(op)) return 0;
    char line[4200];
    snprintf(line, sizeof line, "call %s %s %ld", op, fileName, (long)index);
    if (hostLog) hostLog(line);
    return Result(index);
}

VORLEN_EXPORT VorlenFlag VorlenLoad(const char *f, ItemCallback *cb, VorlenFlag e) {
    return Load("VorlenLoad", f, cb, e);
}
VORLEN_EXPORT VorlenFlag VorlenDataLoad(const char *f, ItemCallback *cb, VorlenFlag e) {
    return Load("VorlenDataLoad", f, cb, e);
}
VORLEN_EXPORT VorlenFlag VorlenFileInfo(int32_t i, VorlenFlag r) { return IndexFlag("VorlenFileInfo", i, r); }
VORLEN_EXPORT VorlenFlag VorlenDataFileInfo(int32_t i, VorlenFlag r) { return IndexFlag("VorlenDataFileInfo", i, r); }
#ifndef TEST_PLUGIN_LOADER
VORLEN_EXPORT VorlenFlag VorlenExtract(int32_t i, VorlenFlag d) { return IndexFlag("VorlenExtract", i, d); }
VORLEN_EXPORT VorlenFlag VorlenDataExtract(int32_t i, VorlenFlag d) { return IndexFlag("VorlenDataExtract", i, d); }
#endif
VORLEN_EXPORT VorlenFlag VorlenAdd(const char *f, int32_t i) { return FileIndex("VorlenAdd", f, i); }
VORLEN_EXPORT VorlenFlag VorlenDataAdd(const char *f, int32_t i) { return FileIndex("VorlenDataAdd", f, i); }
VORLEN_EXPORT VorlenFlag VorlenReplace(const char *f, int32_t i) { return FileIndex("VorlenReplace", f, i); }
VORLEN_EXPORT VorlenFlag VorlenDataReplace(const char *f, int32_t i) { return FileIndex("VorlenDataReplace", f, i); }
VORLEN_EXPORT VorlenFlag VorlenRemove(int32_t i) { return IndexFlag("VorlenRemove", i, 0); }
VORLEN_EXPORT VorlenFlag VorlenDataRemove(int32_t i) { return IndexFlag("VorlenDataRemove", i, 0); }
#endif
