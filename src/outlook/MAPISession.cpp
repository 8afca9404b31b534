/*
 * Keeps one MAPI session for the whole process, with calls counted in gStartCount. The first
 * StartMAPI loads the library, initialises MAPI, gets profile administration, creates the named
 * profile and logs on to it; the last matching StopMAPI takes all of that down through ShutDown.
 * The globals record which steps were done, so ShutDown can undo a partial start as well as a full
 * one. TMAPIScope ties one start and one stop to a C++ scope. The store lists log on separately
 * through TListSession for the length of one table walk, while ListProfiles uses the shared
 * profile administration.
 */
#include "MAPISession.h"

#include <QScopeGuard>

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPILoader.h"
#include "MAPITables.h"
#include "PropReaders.h"
#include "mapi/MapiPtr.h"

namespace {

// Number of StartMAPI calls not yet matched by a StopMAPI; setup runs when it goes from 0 to 1,
// and teardown when it goes from 1 to 0.
int gStartCount = 0;
IMAPISession* gSession = nullptr;
IProfAdmin* gProfAdmin = nullptr;
// Name of the profile set by the first start, kept so that ShutDown can delete it.
QByteArray gProfileName;
bool gInitialized = false;

// Logon flags: an extended-MAPI session of its own, without mail transport.
constexpr ULONG kProfileLogonFlags = MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL;
// Logs on to the default profile and allows an existing shared session.
constexpr ULONG kDefaultLogonFlags =
    MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS | MAPI_NO_MAIL;

// Casts away const to fit the ANSI MAPI signatures; the pointer is valid only while `text` lives.
LPTSTR AnsiArg(const QByteArray& text) {
    return const_cast<LPTSTR>(text.constData());
}

// Everything a start may have set up, taken down in reverse order. Returns
// the message of a failing logoff, if any.
QString ShutDown(bool deleteProfile) {
    QString logoffError;
    if (gSession) {
        // A failed logoff is recorded rather than raised, so the rest of the teardown still runs.
        HRESULT hr = gSession->Logoff(0, 0, 0);
        if (FAILED(hr)) logoffError = MAPIErrorMessage(hr, gSession);
        gSession->Release();
        gSession = nullptr;
    }
    if (deleteProfile && gProfAdmin && !gProfileName.isEmpty())
        gProfAdmin->DeleteProfile(AnsiArg(gProfileName), 0);
    gProfileName.clear();
    if (gProfAdmin) {
        gProfAdmin->Release();
        gProfAdmin = nullptr;
    }
    // MAPIUninitialize is called only if this run initialised MAPI, and the library is unloaded
    // last, after every interface has been released.
    if (gInitialized) {
        pMAPIUninitialize();
        gInitialized = false;
    }
    UnloadMAPI();
    return logoffError;
}

void FirstStart(const QByteArray& profileName) {
    // The load failure message and the library path are joined by a line break.
    if (!LoadMAPI()) throw EOrvaError(MAPILoadError() + QStringLiteral("\r\n") + MAPILibraryPath());
    if (!gInitialized) {
        CheckMAPIError(pMAPIInitialize(nullptr));
        gInitialized = true;
    }
    if (!gProfAdmin) CheckMAPIError(pMAPIAdminProfiles(0, &gProfAdmin));
    if (gProfAdmin && !gSession) {
        // Recorded before logon, so that ShutDown can delete a profile that was created even if
        // the logon then fails.
        gProfileName = profileName;
        if (!profileName.isEmpty()) {
            HRESULT hr = gProfAdmin->CreateProfile(AnsiArg(profileName), nullptr, 0, 0);
            // An empty name skips profile creation and logs on with an empty profile name.
            if (hr != MAPI_E_NO_ACCESS)  // the profile exists already
                CheckMAPIError(hr, gProfAdmin);
        }
        HRESULT hr = pMAPILogonEx(0, AnsiArg(profileName), nullptr, kProfileLogonFlags, &gSession);
        // MAPI_E_CALL_FAILED gets exactly one retry; any other result, or a second failure, goes
        // to the check.
        if (hr == MAPI_E_CALL_FAILED)
            hr = pMAPILogonEx(0, AnsiArg(profileName), nullptr, kProfileLogonFlags, &gSession);
        CheckMAPIError(hr);
    }
}

// Logs on to a profile for a list and off again.
class TListSession {
public:
    // The destructor logs off; TMapiPtr then releases the session.
    TListSession(LPTSTR profileName, ULONG flags) {
        CheckMAPIError(pMAPILogonEx(0, profileName, nullptr, flags, FSession.Put()));
    }
    ~TListSession() {
        if (FSession) FSession->Logoff(0, 0, 0);
    }
    IMAPISession* operator->() const { return FSession.Get(); }
    IMAPISession* Get() const { return FSession.Get(); }

private:
    TMapiPtr<IMAPISession> FSession;
};

}  // namespace

void StartMAPI(const QByteArray& profileName) {
    if (gStartCount == 0) {
        // Leave nothing half started: no initialisation, session or
        // temporary profile outlives a failed start.
        auto undo = qScopeGuard([] { ShutDown(true); });
        FirstStart(profileName);
        // The undo guard is dropped only after a complete start, and the count goes up only when
        // FirstStart did not raise.
        undo.dismiss();
    }
    ++gStartCount;
}

void StopMAPI(bool deleteProfile) {
    // A stop without a start changes nothing, so the count does not drop below zero.
    if (gStartCount <= 0) return;
    if (--gStartCount > 0) return;
    // The teardown finishes before a logoff error is raised, so a raising stop still leaves MAPI
    // fully stopped.
    const QString logoffError = ShutDown(deleteProfile);
    if (!logoffError.isEmpty()) throw EMAPIError(logoffError);
}

TMAPIScope::~TMAPIScope() {
    // Stop() clears FStarted, so each scope stops MAPI at most once.
    if (!FStarted) return;
    try {
        StopMAPI(true);
    } catch (const EOrvaError&) {
        // The session is gone either way; only the logoff's complaint is lost.
    }
}

void TMAPIScope::Stop() {
    if (!FStarted) return;
    FStarted = false;
    StopMAPI(true);
}

int MAPIStartCount() {
    return gStartCount;
}
IMAPISession* MAPISession() {
    return gSession;
}
IProfAdmin* MAPIProfAdmin() {
    return gProfAdmin;
}

void ListProfiles(QStringList& list, int& defaultIndex) {
    list.clear();
    defaultIndex = -1;
    // The profile table comes from the shared profile administration, which exists only while MAPI
    // is started.
    if (!gProfAdmin) throw EOrvaError(QStringLiteral("MAPI is not started."));
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(gProfAdmin->GetProfileTable(0, table.Put()), gProfAdmin);
    ForEachRow(table.Get(), {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE}, [&](const SRow& row) {
        // The index is read before the append, so it is the position the name is about to take; if
        // several rows are flagged default, the last one wins.
        if (PropToBoolean(row.lpProps[1])) defaultIndex = static_cast<int>(list.size());
        list.append(QString::fromLocal8Bit(PropToAnsi(row.lpProps[0])));
    });
}

void ListStores(const QString& profileName, QStringList& list, int& defaultIndex) {
    list.clear();
    defaultIndex = -1;
    const QByteArray name = profileName.toLocal8Bit();
    // A separate logon on the named profile, logged off when the function returns or raises.
    TListSession session(AnsiArg(name), kProfileLogonFlags);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(session->GetMsgStoresTable(0, table.Put()), session.Get());
    ForEachRow(table.Get(), {PR_DISPLAY_NAME_W, PR_DEFAULT_STORE}, [&](const SRow& row) {
        if (PropToBoolean(row.lpProps[1])) defaultIndex = static_cast<int>(list.size());
        list.append(PropToString(row.lpProps[0]));
    });
}

void ListPersonalFolders(QStringList& list, int& defaultIndex, bool withNames) {
    list.clear();
    defaultIndex = -1;
    // A null profile name with the default flags logs on to the default profile.
    TListSession session(nullptr, kDefaultLogonFlags);
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(session->GetMsgStoresTable(0, table.Put()), session.Get());
    ForEachRow(table.Get(), {PR_ENTRYID, PR_DEFAULT_STORE, PR_DISPLAY_NAME_W},
               [&](const SRow& row) {
                   if (PROP_TYPE(row.lpProps[0].ulPropTag) != PT_BINARY) return;
                   // Blanks and control characters around the path go.
                   QString path = StoreIDToPath(EntryIDToHex(row.lpProps[0].Value.bin));
                   // Trims characters up to and including a space from both ends, so "
                   // C:\a.pst\r\n" becomes "C:\a.pst".
                   qsizetype b = 0, e = path.size();
                   while (b < e && path[b] <= QChar(' ')) ++b;
                   while (e > b && path[e - 1] <= QChar(' ')) --e;
                   path = path.mid(b, e - b);
                   // Stores without a file path and ".ost" files are skipped; the suffix check
                   // ignores case.
                   if (path.isEmpty() || path.toLower().endsWith(QLatin1String(".ost"))) return;
                   if (PropToBoolean(row.lpProps[1])) defaultIndex = static_cast<int>(list.size());
                   list.append(withNames ? PropToString(row.lpProps[2]) + QStringLiteral("  (") +
                                               path + QLatin1Char(')')
                                         : path);
               });
}

bool IsOutlookAvailable() {
    try {
        // If anything below raises, the scope's destructor stops MAPI before the catch returns
        // false.
        TMAPIScope mapi;
        QStringList list;
        int defaultIndex;
        ListPersonalFolders(list, defaultIndex, false);
        bool available = !list.isEmpty();
        if (!available) {
            // Reached only when no personal folders file was found.
            ListProfiles(list, defaultIndex);
            available = !list.isEmpty();
        }
        // Stopped explicitly so that a failing logoff raises, which the catch turns into false.
        mapi.Stop();
        return available;
    } catch (...) {
        return false;  // whatever went wrong, Outlook is not to be offered
    }
}
