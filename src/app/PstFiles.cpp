// Personal folders files made through our MAPI provider.
#include "CliOptions.h"
#include "MAPISession.h"
#include "MsgStore.h"

void CreatePstFile(const QString& path) {
    StartMAPI(kTempProfileName);
    try {
        // Opening a file that does not exist yet with creation allowed makes
        // a new store with the standard folders.
        TMsgStore store(MAPISession(), path, true, QByteArray(), false);
    } catch (...) {
        StopMAPI(true);
        throw;
    }
    StopMAPI(true);
}
