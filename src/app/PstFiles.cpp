// The Outlook side through our MAPI provider: new personal folders files,
// and the lists the main window offers.
#include "CliOptions.h"
#include "MAPISession.h"
#include "MainForm.h"
#include "MsgStore.h"

void CreatePstFile(const QString& path) {
    TMAPIScope mapi;
    {
        // Opening a file that does not exist yet with creation allowed makes
        // a new store with the standard folders.
        TMsgStore store(MAPISession(), path, true, QByteArray(), false);
    }
    mapi.Stop();
}

// The Outlook side as the main window sees it: our MAPI provider.
TOutlookDirectory OutlookThroughMAPI() {
    TOutlookDirectory d;
    d.Available = [] { return IsOutlookAvailable(); };
    d.Start = [] { StartMAPI(kTempProfileName); };
    d.Stop = [] { StopMAPI(true); };
    d.PersonalFolders = [](int& def) {
        QStringList list;
        ListPersonalFolders(list, def, false);
        return list;
    };
    d.Profiles = [](int& def) {
        QStringList list;
        ListProfiles(list, def);
        return list;
    };
    d.Stores = [](const QString& profile) {
        QStringList list;
        int def = -1;
        ListStores(profile, list, def);
        return list;
    };
    return d;
}
