/*
 * Keeps the MAPI library handle, the configured and found paths and the last load error as
 * process-wide state. LoadMAPI finds the path once, opens the library and resolves each entry
 * point, unloading again if any is missing; SetMAPILibraryPath drops the cached path so the next
 * load searches again.
 */
#include "MAPILoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

LPMAPIINITIALIZE pMAPIInitialize = nullptr;
LPMAPIUNINITIALIZE pMAPIUninitialize = nullptr;
LPMAPILOGONEX pMAPILogonEx = nullptr;
LPMAPIALLOCATEBUFFER pMAPIAllocateBuffer = nullptr;
LPMAPIALLOCATEMORE pMAPIAllocateMore = nullptr;
LPMAPIFREEBUFFER pMAPIFreeBuffer = nullptr;
LPMAPIADMINPROFILES pMAPIAdminProfiles = nullptr;

namespace {

void* gLibrary = nullptr;
QString gConfiguredPath;
QString gFoundPath;
QString gLoadError;

QString ProgramFolder() {
    char buffer[4096];
    // readlink does not terminate the buffer, so the returned length bounds the name.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return QFileInfo(QString::fromLocal8Bit(buffer, length)).absolutePath();
}

QString FindLibraryPath() {
    if (!gConfiguredPath.isEmpty()) return gConfiguredPath;
    const QString beside = ProgramFolder() + QStringLiteral("/" ORVA_MAPI_LIBRARY_NAME);
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = QStringLiteral(ORVA_MAPI_INSTALL_DIR "/" ORVA_MAPI_LIBRARY_NAME);
    if (QFileInfo::exists(installed)) return installed;
    // When neither file exists the path beside the program is still tried, so the load error names
    // it.
    return beside;
}

template <class T>
bool Resolve(const char* name, T*& entry) {
    entry = reinterpret_cast<T*>(dlsym(gLibrary, name));
    if (!entry)
        gLoadError = QStringLiteral("The MAPI library has no entry point %1.")
                         .arg(QString::fromLatin1(name));
    return entry != nullptr;
}

void ClearEntryPoints() {
    pMAPIInitialize = nullptr;
    pMAPIUninitialize = nullptr;
    pMAPILogonEx = nullptr;
    pMAPIAllocateBuffer = nullptr;
    pMAPIAllocateMore = nullptr;
    pMAPIFreeBuffer = nullptr;
    pMAPIAdminProfiles = nullptr;
}

}  // namespace

bool LoadMAPI() {
    if (gLibrary) return true;
    if (gFoundPath.isEmpty()) gFoundPath = FindLibraryPath();
    gLoadError.clear();
    // RTLD_NOW resolves all symbols at once, so a library with missing dependencies fails here and
    // not on a later call.
    gLibrary = dlopen(QFile::encodeName(gFoundPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!gLibrary) {
        const char* reason = dlerror();
        gLoadError = reason ? QString::fromLocal8Bit(reason)
                            : QStringLiteral("The MAPI library cannot be loaded.");
        return false;
    }
    // The chain stops at the first missing name, so the error names that one.
    bool ok = Resolve("MAPIInitialize", pMAPIInitialize) &&
              Resolve("MAPIUninitialize", pMAPIUninitialize) &&
              Resolve("MAPILogonEx", pMAPILogonEx) &&
              Resolve("MAPIAllocateBuffer", pMAPIAllocateBuffer) &&
              Resolve("MAPIAllocateMore", pMAPIAllocateMore) &&
              Resolve("MAPIFreeBuffer", pMAPIFreeBuffer) &&
              Resolve("MAPIAdminProfiles", pMAPIAdminProfiles);
    if (!ok) {
        // Calling through a missing entry point would crash later.
        UnloadMAPI();
        return false;
    }
    return true;
}

void UnloadMAPI() {
    if (!gLibrary) return;
    dlclose(gLibrary);
    gLibrary = nullptr;
    ClearEntryPoints();
}

bool IsMAPILoaded() {
    return gLibrary != nullptr;
}

void SetMAPILibraryPath(const QString& path) {
    gConfiguredPath = path;
    // A library already loaded is not affected until it is unloaded.
    gFoundPath.clear();
}

QString MAPILibraryPath() {
    // Before a load the path is searched afresh on each call and not cached.
    return gFoundPath.isEmpty() ? FindLibraryPath() : gFoundPath;
}

QString MAPILoadError() {
    return gLoadError;
}
