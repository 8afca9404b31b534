// TMsgStore: the opened message store of a run, either a personal folders
// file attached to the session's profile or a store of a profile chosen by
// display name. Carries the per-store cache of named-property tags and
// watches for created messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

#include "Errors.h"
#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"
#include "mapi/MapiPtr.h"

class TMAPIAdviseSink;

// The personal folders file does not exist and may not be created.
class EFileNotFound : public EOrvaError {
public:
    EFileNotFound() : EOrvaError(QString()) {}
};
// Opening the store needs an extended error the MAPI library cannot give.
class EOutl2003NotInst : public EOrvaError {
public:
    EOutl2003NotInst() : EOrvaError(QString()) {}
};
// After all steps no store is open.
class EAddStoreError : public EOrvaError {
public:
    EAddStoreError() : EOrvaError(QString()) {}
};

class TMsgStore {
public:
    // Opens the personal folders file `fileName` in `session`, adding a
    // personal folders service to the session's profile when the file is
    // not in it yet. `canCreate`: a missing file may be created.
    // `password`: the file's 8-bit password, may be empty. `showConfDlg`:
    // MAPI may show its configuration dialog. Raises EFileNotFound (before
    // any service is added), EOutl2003NotInst, EUserCancel, EAddStoreError
    // or the general MAPI error.
    TMsgStore(IMAPISession* session, const QString& fileName, bool canCreate,
              const QByteArray& password, bool showConfDlg);
    // Opens the store of `session` whose display name is `displayName`, or
    // the default store when it is empty. Raises EAddStoreError when there
    // is no such store.
    TMsgStore(IMAPISession* session, const QString& displayName);
    // Wraps a store opened elsewhere; takes a reference of its own.
    explicit TMsgStore(IMsgStore* store);
    // Stops watching and releases the store.
    ~TMsgStore();
    TMsgStore(const TMsgStore&) = delete;
    TMsgStore& operator=(const TMsgStore&) = delete;

    IMsgStore* MsgStore() const { return FMsgStore; }

    // On: watch for objects created anywhere in the store; off: stop.
    bool StoreCopyID() const { return FStoreCopyID; }
    void SetStoreCopyID(bool value);
    // Entry ID string of the last message created while watching.
    const QString& LastCopyIDStr() const { return FLastCopyIDStr; }

    // The entry identifier of the store's default folder of that kind, or
    // an empty one when there is none. An identifier that no longer opens
    // (a deleted folder) makes the calendar, contacts, journal, notes and
    // tasks fall back to the first folder of their kind in the tree.
    QByteArray GetDefaultFolder(TOutlookDefFolder folderType);

    // Opens the folder `folderID` for reading and writing; raises the MAPI
    // error.
    TMapiPtr<IMAPIFolder> OpenFolder(const QByteArray& folderID);

    // Makes the standard folder of that kind (calendar, contacts, journal,
    // notes or tasks) as Outlook would: a subfolder of the IPM subtree with
    // Outlook's name and folder class, entered as the default folder where
    // clients look for it (the root folder and the inbox). A subfolder of
    // that name holding other items keeps it; the new one gets a number.
    // Returns its entry identifier; raises the MAPI error.
    QByteArray CreateDefaultFolder(TOutlookDefFolder folderType);

    // Makes every message saved so far durable in the store's file (a store
    // may keep saves back and write them in groups). Stores that have
    // nothing to do for it are fine. Raises the MAPI error.
    void SaveChanges();

    // The full tag (identifier and type) of a named property in this store,
    // or 0 when the store cannot map it. Resolved once per store.
    ULONG GetPropertyID(TNamedProperty property);

private:
    // Opens the first store of the session whose file is `fileName`; stays
    // unopened when there is none.
    void FindStoreByFile(IMAPISession* session, const QString& fileName);
    void AddPersonalFolders(IMAPISession* session, const QString& fileName, bool isNew,
                            const QByteArray& password, bool showConfDlg);
    void OnNotify(ULONG count, LPNOTIFICATION notifications);

    IMsgStore* FMsgStore = nullptr;
    std::array<ULONG, kNamedPropertyCount> FPropertiesID{};  // 0 = not resolved yet
    TMAPIAdviseSink* FMAPIAdviseSink = nullptr;
    ULONG FConnection = 0;
    bool FStoreCopyID = false;
    QString FLastCopyIDStr;
};
