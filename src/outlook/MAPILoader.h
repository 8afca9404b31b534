// Finding and loading the MAPI library (our provider) at run time, and the
// seven entry points looked up in it. The library handle and the entry
// points are process-wide; MAPI is used by one thread at a time.
#pragma once

#include <QString>

#include "mapi/MapiEntryPoints.h"

// Null while the library is not loaded.
extern LPMAPIINITIALIZE pMAPIInitialize;
extern LPMAPIUNINITIALIZE pMAPIUninitialize;
extern LPMAPILOGONEX pMAPILogonEx;
extern LPMAPIALLOCATEBUFFER pMAPIAllocateBuffer;
extern LPMAPIALLOCATEMORE pMAPIAllocateMore;
extern LPMAPIFREEBUFFER pMAPIFreeBuffer;
extern LPMAPIADMINPROFILES pMAPIAdminProfiles;

// Loads the library and looks up the seven entry points; does nothing and
// succeeds when it is loaded already. Never raises: on failure returns
// false, and MAPILoadError() tells why. A library that lacks one of the
// entry points counts as not loadable.
bool LoadMAPI();
// Frees the library and clears the entry points; nothing if not loaded.
void UnloadMAPI();
bool IsMAPILoaded();

// The library to load: the path the settings name, or else the provider
// beside the program (then in the installed library folder). The path
// found by the first LoadMAPI is remembered for the life of the process.
void SetMAPILibraryPath(const QString& path);
QString MAPILibraryPath();
// The loader's reason for the last failed LoadMAPI.
QString MAPILoadError();
