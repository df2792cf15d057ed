/* The file name (without its folder) of the loaded library or program that holds `address`, or
 * "?" when it cannot be told. The text stays valid until the next call. For C callers too. */
#ifndef VORLEN_PLATFORM_MODULE_NAME_H
#define VORLEN_PLATFORM_MODULE_NAME_H

#ifdef __cplusplus
extern "C" {
#endif

const char *VorlenModuleFileName(const void *address);

#ifdef __cplusplus
}
#endif

#endif
