// Contacts in the per-kind synchronisation: the account-1 contacts (not in
// the trash, not collected addresses) against the Outlook contacts folder,
// with the account-1 contact groups beside them, which Outlook sees as the
// contacts' categories. Distribution lists in the folder take no part.
#pragma once

#include <unordered_map>

#include "Contact.h"
#include "KindSync.h"

class TContactSync : public TSyncKind {
public:
    TContactSync(TDB& db, TMsgStore& store, IMAPIFolder* folder, const QString& folderIDStr);

    // Starts over with the live contacts of account 1 and loads the
    // account's contact groups. The run compares the contacts' summaries and
    // reads a contact whole only when it converts it or its pair.
    void Load();
    TContactList& Contacts() { return FContacts; }
    TContactList& Groups() { return FGroups; }

    TItemType PIMKind() const override { return itContact; }
    int StatusTextNumber() const override { return 1030; }
    TOutlookItemType OutlookItemType() const override { return TOutlookItemType::itContact; }
    bool CheckOutlookType() const override { return true; }
    TOrvaItemList& Items() override { return FContacts; }
    std::vector<TItemSummary> LoadSummaries() override;
    void LoadItems(const std::vector<int64_t>& ids) override;

    TOrvaItem* AddNewItem() override;
    void ReadItem(const QByteArray& entryID, TOrvaItem& item) override;
    QString WriteItem(TOrvaItem& item, const QByteArray& entryID) override;
    QString CompareKey(TOrvaItem& item) override;
    TPairingInfo ReadPairingInfo(const QByteArray& entryID) override;
    QString ContentKey(TOrvaItem& item) override;
    QString OutlookContentKey(const QByteArray& entryID) override;
    // Contacts first: a group's members must be stored before it.
    void StoreLists(bool inTransaction) override;
    // Read into a contact of a scratch group list: the change list shows the
    // Outlook version without making its categories members of our groups.
    void OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) override;
    // Also the last change of a group that holds the contact: joining a
    // group or a group's new name changes the contact's categories.
    TDateTime PIMChangeTime(const TOrvaItem& item) override;

private:
    // The contact's change time: its own, or the latest of its groups.
    TDateTime WithGroupChange(int64_t idContact, TDateTime lastChanged) const;

    TContactList FContacts;
    TContactList FGroups;
    // Contact id -> the latest LastChanged of the groups holding it, as
    // loaded (the run's own changes of groups do not count).
    std::unordered_map<int64_t, TDateTime> FGroupChanged;
    size_t FSummaryCount = 0;  // of the last LoadSummaries
};

// The contact kind's run and the application of its confirmed change-list
// rows (the caller stores the contacts and groups afterwards).
void SyncContacts(TContactSync& contacts, const TSyncOptions& options, TSyncChangeList& changeList);
void ApplyContacts(TContactSync& contacts, TSyncChangeList& changeList);
