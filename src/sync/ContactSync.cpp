/*
 * Synchronises the contacts of one PIM account with an Outlook contacts folder, one item per
 * contact. Load fills the contact and group lists and a map from each contact id to the latest
 * change time of any group that lists it. LoadSummaries and PIMChangeTime both report the later of
 * a contact's own change and that group time, so a change to a group's membership also counts as a
 * change of each member. Pairing uses an exact key of first name, last name and company.
 * StoreLists writes the contacts, then the groups that reads from Outlook may have changed.
 */
#include "ContactSync.h"

#include <algorithm>

#include "ContactConversion.h"

namespace {

// Equal exactly when the three texts are equal: the unit separator occurs in
// no name (control characters are stored as blanks).
QString ContactKey(const QString& firstName, const QString& lastName, const QString& company) {
    // Example: "Ann", "Lee" and "" give "Ann" 0x1F "Lee" 0x1F, and an empty company still leaves
    // the second separator.
    return firstName + QChar(0x1F) + lastName + QChar(0x1F) + company;
}

}  // namespace

TContactSync::TContactSync(TDB& db, TMsgStore& store, IMAPIFolder* folder,
                           const QString& folderIDStr)
    : TSyncKind(db, store, folder, folderIDStr), FContacts(&db), FGroups(&db, true) {}

namespace {

// The account whose contacts take part.
constexpr int32_t kContactAccount = 1;

}  // namespace

// Must run before LoadSummaries and PIMChangeTime, which read the group times gathered here.
void TContactSync::Load() {
    FContacts.Clear();
    FContacts.SetDefaultidAccount(kContactAccount);
    FGroups.LoadAccount(kContactAccount);
    FGroupChanged.clear();
    for (int i = 0; i < FGroups.Count(); ++i) {
        auto* group = static_cast<TContactGroup*>(FGroups.Get(i));
        for (const QString& member : group->Contacts()) {
            // Each member id keeps the latest LastChanged of any group listing it: contact 42 in a
            // group changed at day 100 and another changed at day 105 ends up with day 105.
            TDateTime& changed = FGroupChanged[member.toLongLong()];
            changed = std::max(changed, group->LastChanged());
        }
    }
}

std::vector<TItemSummary> TContactSync::LoadSummaries() {
    std::vector<TItemSummary> summaries = FContacts.LoadAccountSummaries(kContactAccount);
    for (TItemSummary& summary : summaries)
        summary.LastChanged = WithGroupChange(summary.idItem, summary.LastChanged);
    FSummaryCount = summaries.size();
    return summaries;
}

// Passes the count of the last LoadSummaries along with a loader for just the requested ids.
void TContactSync::LoadItems(const std::vector<int64_t>& ids) {
    LoadMissingItems(ids, FSummaryCount,
                     [&] { FContacts.LoadAccountContacts(kContactAccount, ids); });
}

TDateTime TContactSync::WithGroupChange(int64_t idContact, TDateTime lastChanged) const {
    const auto group = FGroupChanged.find(idContact);
    // A contact in no group keeps its own change time.
    return group == FGroupChanged.end() ? lastChanged : std::max(lastChanged, group->second);
}

// Applies the same group rule as LoadSummaries, so a loaded item and its summary report the same
// change time.
TDateTime TContactSync::PIMChangeTime(const TOrvaItem& item) {
    return WithGroupChange(item.idItem(), item.LastChanged());
}

TOrvaItem* TContactSync::AddNewItem() {
    return FContacts.AddNew();
}

void TContactSync::ReadItem(const QByteArray& entryID, TOrvaItem& item) {
    // The group list is passed in so that a read can change group memberships, which StoreLists
    // writes later.
    ReadContact(Store(), Folder(), entryID, static_cast<TContact&>(item), FGroups);
}

QString TContactSync::WriteItem(TOrvaItem& item, const QByteArray& entryID) {
    return WriteContact(static_cast<TContact&>(item), Store(), Folder(), entryID);
}

QString TContactSync::CompareKey(TOrvaItem& item) {
    auto& contact = static_cast<TContact&>(item);
    return ContactKey(contact.GetFieldByID(kFirstNameField), contact.GetFieldByID(kLastNameField),
                      contact.GetFieldByID(kCompanyField));
}

TPairingInfo TContactSync::ReadPairingInfo(const QByteArray& entryID) {
    const TContactPairing contact = ReadContactPairing(Store(), Folder(), entryID);
    TPairingInfo pairing;
    pairing.Link = contact.Link;
    const QString key = ContactKey(contact.FirstName, contact.LastName, contact.Company);
    pairing.Keys << key;
    // The candidate's key is rebuilt and compared exactly. The lambda captures this, so it must
    // not be called after this object is gone.
    pairing.Matches = [this, key](TOrvaItem& item) { return CompareKey(item) == key; };
    return pairing;
}

QString TContactSync::ContentKey(TOrvaItem& item) {
    return ContactContent(static_cast<TContact&>(item));
}

QString TContactSync::OutlookContentKey(const QByteArray& entryID) {
    return OutlookContactContent(Store(), Folder(), entryID);
}

void TContactSync::StoreLists(bool inTransaction) {
    // Contacts are stored before groups, so the group rows written after them refer to stored
    // contacts.
    FContacts.Store(inTransaction);
    FGroups.Store(inTransaction);
}

void TContactSync::OutlookTexts(const QByteArray& entryID, QString& shortText, QString& fullText) {
    // Scratch group and contact lists keep a preview read from Outlook from touching the lists
    // this run stores.
    TContactList groups(&DB(), true);
    groups.LoadAccount(kContactAccount);
    TContactList contacts(&DB());
    TContact* contact = contacts.AddNew();
    ReadContact(Store(), Folder(), entryID, *contact, groups);
    shortText = contact->ShortText();
    fullText = contact->FullText();
}

void SyncContacts(TContactSync& contacts, const TSyncOptions& options,
                  TSyncChangeList& changeList) {
    SyncKind(contacts, options, changeList);
}

void ApplyContacts(TContactSync& contacts, TSyncChangeList& changeList) {
    ApplyKind(contacts, changeList);
}
