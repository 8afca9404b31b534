// Participants: the people invited to an appointment (or attached to a
// to-do) with their answers. The organizer is not a member of the list in
// memory: the item holds its name, address and cancelled flag, and a store of
// a changed list writes it as a row of its own.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TBaseTask;
class TDB;

enum TParticipantStatus : int8_t {
    tpsNeedsAction = 0,
    tpsAccepted = 1,
    tpsDeclined = 2,
    tpsTentative = 3,
    tpsOrganizer = 4,
    tpsOrganizerCancelled = 5,
};

class TParticipant {
public:
    // A fresh id (no kind byte). The parent may be nullptr.
    explicit TParticipant(TBaseTask* parent);
    TParticipant(const TParticipant&) = delete;
    TParticipant& operator=(const TParticipant&) = delete;

    TBaseTask* Parent() const { return FParent; }
    int64_t idParticipant() const { return FidParticipant; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }

    const QString& Name() const { return FName; }
    void SetName(const QString& value);
    const QString& Email() const { return FEmail; }
    void SetEmail(const QString& value);
    // The linked contact, 0 when none.
    int64_t idContact() const { return FidContact; }
    void SetidContact(int64_t value);
    TParticipantStatus Status() const { return FStatus; }
    void SetStatus(TParticipantStatus value);
    bool Optional() const { return FOptional; }
    void SetOptional(bool value);
    bool InviteAsked() const { return FInviteAsked; }
    void SetInviteAsked(bool value);
    bool InviteSent() const { return FInviteSent; }
    void SetInviteSent(bool value);

    // The seven values through the setters; fullCopy also the id and flag.
    void Assign(const TParticipant& participant, bool fullCopy);
    // A modified participant is written (update, else insert).
    void Store(bool inTransaction);

private:
    friend class TParticipantList;
    void Changed();

    TBaseTask* FParent;
    int64_t FidParticipant;
    bool FModified = false;
    QString FName;
    QString FEmail;
    int64_t FidContact = 0;
    TParticipantStatus FStatus = tpsNeedsAction;
    bool FOptional = false;
    bool FInviteAsked = false;
    bool FInviteSent = false;
};

class TParticipantList {
public:
    explicit TParticipantList(TBaseTask* parent);
    TParticipantList(const TParticipantList&) = delete;
    TParticipantList& operator=(const TParticipantList&) = delete;

    TBaseTask* Parent() const { return FParent; }
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TParticipant* Get(int index) const { return FItems[size_t(index)].get(); }

    // The parent's rows; organizer rows fill the parent's organizer values
    // instead of joining the list. The list is then unmodified.
    void Load();
    TParticipant* AddNew();
    void Delete(int index);
    // Also stamps the parent.
    void Remove(TParticipant* participant);
    void Clear();
    void Assign(const TParticipantList& participants, bool fullCopy);

    // From the last; -1 / nullptr when none.
    int IndexOfParticipant(int64_t id) const;
    TParticipant* FindParticipant(int64_t id) const;
    // The last participant with that address, ignoring case.
    TParticipant* FindByAddress(const QString& email) const;

    // "Name <address>" joined by "," (names without commas; only the address
    // when the name is blank).
    QString AsText() const;
    // One participant per line: names only, or as in AsText.
    QString AsTextList(bool namesOnly) const;

    // A modified list rewrites the parent's rows, the organizer's included;
    // then every modified participant is written.
    void Store(bool inTransaction);

private:
    TDB* DB() const;

    TBaseTask* FParent;
    bool FModified = false;
    std::vector<std::unique_ptr<TParticipant>> FItems;
};
