// The seven functions a MAPI library exports, as function types for callers
// that load the library at run time and as declarations of our provider's
// exports.
#pragma once

#include "mapi/MapiInterfaces.h"

using MAPIINITIALIZE = HRESULT(LPVOID lpMapiInit);
using MAPIUNINITIALIZE = void();
using MAPILOGONEX = HRESULT(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword,
                            ULONG flFlags, LPMAPISESSION* lppSession);
using MAPIALLOCATEBUFFER = SCODE(ULONG cbSize, LPVOID* lppBuffer);
using MAPIALLOCATEMORE = SCODE(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
using MAPIFREEBUFFER = ULONG(LPVOID lpBuffer);
using MAPIADMINPROFILES = HRESULT(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);

using LPMAPIINITIALIZE = MAPIINITIALIZE*;
using LPMAPIUNINITIALIZE = MAPIUNINITIALIZE*;
using LPMAPILOGONEX = MAPILOGONEX*;
using LPMAPIALLOCATEBUFFER = MAPIALLOCATEBUFFER*;
using LPMAPIALLOCATEMORE = MAPIALLOCATEMORE*;
using LPMAPIFREEBUFFER = MAPIFREEBUFFER*;
using LPMAPIADMINPROFILES = MAPIADMINPROFILES*;

#if defined(ORVA_MAPI_BUILDING_PROVIDER)
// Marks the seven functions as exported from the shared library when the provider itself is built.
// In every other build the macro is empty, and the declarations only refer to the functions.
#define ORVA_MAPI_EXPORT __attribute__((visibility("default")))
#else
#define ORVA_MAPI_EXPORT
#endif

extern "C" {
// C linkage keeps the exported names unmangled, so a loader can look up the plain name
// MAPIInitialize and cast the result to LPMAPIINITIALIZE.
ORVA_MAPI_EXPORT HRESULT MAPIInitialize(LPVOID lpMapiInit);
ORVA_MAPI_EXPORT void MAPIUninitialize();
ORVA_MAPI_EXPORT HRESULT MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName,
                                     LPTSTR lpszPassword, ULONG flFlags, LPMAPISESSION* lppSession);
// Each function type declared above matches one of these declarations, so a pointer found at run
// time is called with exactly the parameters of a direct call.
ORVA_MAPI_EXPORT SCODE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer);
ORVA_MAPI_EXPORT SCODE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
ORVA_MAPI_EXPORT ULONG MAPIFreeBuffer(LPVOID lpBuffer);
ORVA_MAPI_EXPORT HRESULT MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);
}
