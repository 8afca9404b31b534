// The MAPI session of a run: counted start and stop with the temporary
// profile, and the lists of profiles, stores and personal folders files the
// main window offers. Process-wide; used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "mapi/MapiInterfaces.h"

// The temporary profile every caller starts MAPI with.
inline constexpr char kTempProfileName[] = "OrvaProfile";

// Counted start. The first start loads the library (failure: EOrvaError
// naming the reason and the library path), initialises MAPI, creates the
// profile (an existing one is accepted) and logs on to it. A failing first
// start undoes what it did before raising.
void StartMAPI(const QByteArray& profileName);
// Counted stop; the last one logs off, deletes the profile when
// `deleteProfile` is set (errors ignored), and unloads MAPI. A stop without
// a start does nothing.
void StopMAPI(bool deleteProfile);

// MAPI started for one scope: StartMAPI with the temporary profile on
// construction, StopMAPI(true) when the scope is left, also by an exception.
// Objects of the session (stores, folders) must go before it. Stop() ends
// it early and raises a failing logoff; the destructor drops that error.
class TMAPIScope {
public:
    TMAPIScope() { StartMAPI(kTempProfileName); }
    ~TMAPIScope();
    TMAPIScope(const TMAPIScope&) = delete;
    TMAPIScope& operator=(const TMAPIScope&) = delete;

    void Stop();

private:
    bool FStarted = true;
};

int MAPIStartCount();
// The session on the temporary profile and the profile administration;
// null while MAPI is not started.
IMAPISession* MAPISession();
IProfAdmin* MAPIProfAdmin();

// The names of all profiles; `defaultIndex` is the default profile's index
// or -1. Requires StartMAPI.
void ListProfiles(QStringList& list, int& defaultIndex);
// The display names of the stores of a profile; `defaultIndex` as above.
void ListStores(const QString& profileName, QStringList& list, int& defaultIndex);
// The personal folders files of the default profile (".ost" files left
// out): paths, or "<store name>  (<path>)" with `withNames`.
void ListPersonalFolders(QStringList& list, int& defaultIndex, bool withNames);
// True when the provider starts and has a personal folders file or at
// least one profile to offer; any error gives false.
bool IsOutlookAvailable();
