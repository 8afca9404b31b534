// Participants of appointments and to-dos, and the organizer row.
#include "Participant.h"

#include "DB.h"
#include "ItemId.h"
#include "ItemKinds.h"
#include "Task.h"

// --- TParticipant ------------------------------------------------------------------

// A participant's id is a random number without a kind byte (that of kind 0).
TParticipant::TParticipant(TBaseTask* parent)
    : FParent(parent), FidParticipant(NewItemId(itContact)) {}

// Every setter below calls this only after a real change, so the participant is marked for the
// next Store and the parent item is told its participants changed. Without a parent, only the flag
// is set.
void TParticipant::Changed() {
    FModified = true;
    if (FParent) FParent->ParticipantsChanged();
}

void TParticipant::SetName(const QString& value) {
    // Setting the value already held returns here, so neither the modified flag nor the parent's
    // notification fires. The same guard opens each setter.
    if (value == FName) return;
    FName = value;
    Changed();
}

void TParticipant::SetEmail(const QString& value) {
    if (value == FEmail) return;
    FEmail = value;
    Changed();
}

void TParticipant::SetidContact(int64_t value) {
    if (value == FidContact) return;
    FidContact = value;
    Changed();
}

void TParticipant::SetStatus(TParticipantStatus value) {
    if (value == FStatus) return;
    FStatus = value;
    Changed();
}

void TParticipant::SetOptional(bool value) {
    if (value == FOptional) return;
    FOptional = value;
    Changed();
}

void TParticipant::SetInviteAsked(bool value) {
    if (value == FInviteAsked) return;
    FInviteAsked = value;
    Changed();
}

void TParticipant::SetInviteSent(bool value) {
    if (value == FInviteSent) return;
    FInviteSent = value;
    Changed();
}

// Going through the setters means only the values that differ mark this participant and notify the
// parent, once for each value that differs. Copying an identical participant leaves it untouched.
void TParticipant::Assign(const TParticipant& participant, bool fullCopy) {
    SetName(participant.FName);
    SetEmail(participant.FEmail);
    SetidContact(participant.FidContact);
    SetStatus(participant.FStatus);
    SetOptional(participant.FOptional);
    SetInviteAsked(participant.FInviteAsked);
    SetInviteSent(participant.FInviteSent);
    // With fullCopy the source's id replaces the fresh one, so a later Store updates the row with
    // that id instead of inserting under a new one. The source's flag also overrides whatever the
    // setters just set.
    if (fullCopy) {
        FidParticipant = participant.FidParticipant;
        FModified = participant.FModified;
    }
}

void TParticipant::Store(bool inTransaction) {
    // A participant without a parent has no database and no item id, so it is never written.
    if (!FModified || !FParent) return;
    TDB* db = FParent->DB();
    // A transaction is opened here only when the caller has none. TParticipantList::Store passes
    // true so all of an item's rows go into one transaction.
    if (!inTransaction) db->StartTransaction(1);
    // Both statements share the same nine parameters. P0 to P7 carry the item id and the values,
    // and P8 carries the participant id, which is the update's where key and the insert's last
    // column.
    UpdateOrInsert(*db,
                   "update ParticipantView set idItem=:P0,Name=:P1,EMail=:P2,idContact=:P3,"
                   "status=:P4,optional=:P5,asked=:P6,sent=:P7 where idParticipant=:P8",
                   "insert into ParticipantView (idItem,Name,EMail,idContact,status,optional,"
                   "asked,sent,idParticipant) values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8)",
                   [this](TSQL& sql) {
                       // The item id is read from the parent when storing, so a copy made by
                       // TParticipantList::Assign is written under the list's own item.
                       sql.Param(0).SetInt64(FParent->idItem());
                       sql.Param(1).SetUTF8String(FName);
                       sql.Param(2).SetUTF8String(FEmail);
                       sql.Param(3).SetInt64(FidContact);
                       sql.Param(4).SetInteger(FStatus);
                       // Flags are stored as 0 or 1, and Load reads only 1 back as true.
                       sql.Param(5).SetInteger(FOptional ? 1 : 0);
                       sql.Param(6).SetInteger(FInviteAsked ? 1 : 0);
                       sql.Param(7).SetInteger(FInviteSent ? 1 : 0);
                       sql.Param(8).SetInt64(FidParticipant);
                   });
    FModified = false;
    if (!inTransaction) db->CommitTransaction(1);
}

// --- TParticipantList ----------------------------------------------------------------

TParticipantList::TParticipantList(TBaseTask* parent) : FParent(parent) {}

// Requires a non-null parent, because Load and Store reach the database only through it.
TDB* TParticipantList::DB() const {
    return FParent->DB();
}

// Replaces the whole list, so participants obtained earlier from Get or AddNew are no longer
// members after this.
void TParticipantList::Load() {
    FItems.clear();
    TSQL* sql = DB()->PrepareReadSQL(
        "select idParticipant,Name,EMail,idContact,status,optional,asked,sent from "
        "ParticipantView where idItem=:P0");
    sql->Param(0).SetInt64(FParent->idItem());
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        const auto status = TParticipantStatus(sql->Field(4).AsInteger());
        // Organizer rows go to the parent rather than the list. Store later writes them back from
        // the parent's organizer values.
        if (status == tpsOrganizer || status == tpsOrganizerCancelled) {
            FParent->LoadOrganizer(sql->Field(1).AsUTF8String(), sql->Field(2).AsUTF8String(),
                                   status == tpsOrganizerCancelled);
            continue;
        }
        // Fields are set directly rather than through the setters, so loading neither marks
        // participants modified nor notifies the parent for each row.
        auto p = std::make_unique<TParticipant>(FParent);
        p->FidParticipant = sql->Field(0).AsInt64();
        p->FName = sql->Field(1).AsUTF8String();
        p->FEmail = sql->Field(2).AsUTF8String();
        p->FidContact = sql->Field(3).AsInt64();
        p->FStatus = status;
        p->FOptional = sql->Field(5).AsInteger() == 1;
        p->FInviteAsked = sql->Field(6).AsInteger() == 1;
        p->FInviteSent = sql->Field(7).AsInteger() == 1;
        FItems.push_back(std::move(p));
    }
    FModified = false;
}

// The new participant is itself unmodified. The list's flag, however, makes the next Store delete
// and rewrite all rows, which marks every member modified at that point.
TParticipant* TParticipantList::AddNew() {
    FItems.push_back(std::make_unique<TParticipant>(FParent));
    FModified = true;
    return FItems.back().get();
}

// Out-of-range indexes are ignored. The list owns its participants, so erasing one destroys it,
// and the parent is not notified here, unlike in Remove.
void TParticipantList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    FItems.erase(FItems.begin() + index);
    FModified = true;
}

// Matches by pointer identity. A participant not in this list is ignored, and the parent is then
// not notified.
void TParticipantList::Remove(TParticipant* participant) {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i) == participant) {
            Delete(i);
            FParent->ParticipantsChanged();
            return;
        }
}

// Clearing an empty list keeps the modified flag as it is, so an untouched item does not rewrite
// its rows.
void TParticipantList::Clear() {
    if (FItems.empty()) return;
    FItems.clear();
    FModified = true;
}

// Copies are owned by and parented to this list's item, not the source's. Without fullCopy, an
// empty list copied over an empty unmodified list stays unmodified, while copying over one that
// had items marks it modified so its rows get deleted.
void TParticipantList::Assign(const TParticipantList& participants, bool fullCopy) {
    const bool hadItems = !FItems.empty();
    FItems.clear();
    for (int i = 0; i < participants.Count(); ++i) {
        auto copy = std::make_unique<TParticipant>(FParent);
        TParticipant* p = copy.get();
        FItems.push_back(std::move(copy));
        p->Assign(*participants.Get(i), fullCopy);
    }
    // Copying nothing over nothing changes nothing.
    FModified =
        fullCopy ? participants.FModified : FModified || hadItems || !participants.IsEmpty();
}

// Searches from the end, so with duplicate ids the last match wins.
int TParticipantList::IndexOfParticipant(int64_t id) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->idParticipant() == id) return i;
    return -1;
}

TParticipant* TParticipantList::FindParticipant(int64_t id) const {
    const int index = IndexOfParticipant(id);
    return index < 0 ? nullptr : Get(index);
}

// Qt's case-insensitive comparison, searched from the end, so "Ann" and "ANN" match.
TParticipant* TParticipantList::FindByAddress(const QString& email) const {
    for (int i = Count() - 1; i >= 0; --i)
        if (Get(i)->Email().compare(email, Qt::CaseInsensitive) == 0) return Get(i);
    return nullptr;
}

namespace {
// "Name <address>", or the address alone when the name is blank.
QString NameAndAddress(const TParticipant& p, bool dropCommas) {
    // Example: the name "Smith, Ann" with address A gives "Smith Ann <A>" in AsText and "Smith,
    // Ann <A>" in AsTextList. A name of only spaces gives just A.
    QString name = p.Name();
    // AsText joins entries with commas, so commas are dropped from names to leave a comma only
    // between entries.
    if (dropCommas) name.remove(',');
    // Blankness is tested on the trimmed name, but a non-blank name is used untrimmed.
    if (name.trimmed().isEmpty()) return p.Email();
    return name + " <" + p.Email() + ">";
}
}  // namespace

QString TParticipantList::AsText() const {
    QStringList parts;
    for (auto& p : FItems) parts << NameAndAddress(*p, true);
    return parts.join(',');
}

QString TParticipantList::AsTextList(bool namesOnly) const {
    QStringList lines;
    for (auto& p : FItems) lines << (namesOnly ? p->Name() : NameAndAddress(*p, false));
    // Lines are separated by CR LF, with no separator after the last.
    return lines.join("\r\n");
}

// An empty unmodified list returns at once. A non-empty unmodified list still visits each member,
// but only modified members write.
void TParticipantList::Store(bool inTransaction) {
    if (FItems.empty() && !FModified) return;
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    if (FModified) {
        // A modified list deletes every row of the item, the organizer's included, then writes the
        // organizer and all members again. This is how deleted participants leave the database.
        db->ExecWriteSQL(1, "delete from ParticipantView where idItem=:P0", FParent->idItem(),
                         true);
        if (!FParent->OrganizerEMail().isEmpty()) {
            // Written as a row of its own; never a member of the list.
            TParticipant entry(FParent);
            // The temporary participant gets a fresh id on each store, so the organizer row's id
            // changes whenever the list is rewritten.
            entry.FName = FParent->OrganizerName();
            entry.FEmail = FParent->OrganizerEMail();
            entry.FStatus = FParent->OrganizerCancelled() ? tpsOrganizerCancelled : tpsOrganizer;
            // Forced modified so its Store writes, and true reuses the transaction already open.
            entry.FModified = true;
            entry.Store(true);
        }
        // Every member is marked so the loop below writes them all back after the delete.
        for (auto& p : FItems) p->FModified = true;
    }
    for (auto& p : FItems) p->Store(true);
    FModified = false;
    if (!inTransaction) db->CommitTransaction(1);
}
