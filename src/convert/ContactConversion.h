// Contacts between the PIM database and Outlook: the PIM contact's fields
// travel to a fixed set of Outlook contact properties (names, addresses,
// phones, e-mail addresses, dates, notes), its groups to the categories and
// its picture to the contact photo attachment. Writing updates the Outlook
// contact in place: what the conversion does not own stays as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include "OrvaLink.h"
#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"

class TMsgStore;
class TContact;
class TContactList;

// Opens the Outlook contact `entryID` in `folder` and fills `contact`; group
// membership goes through `contacts`' group list. A photo the PIM side
// cannot keep as it is becomes JPEG; one that is huge, cut off or no image
// leaves the contact without a picture.
void ReadContact(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID,
                 TContact& contact, TContactList& contacts);

// Writes `contact` into the Outlook contact `entryID`, or into a new contact
// of `folder` when `entryID` is empty, in one save. Returns the entry ID
// string of the contact written. Without a picture, the Outlook photo goes
// only when reading it would have given the contact one.
QString WriteContact(TContact& contact, TMsgStore& store, IMAPIFolder* folder,
                     const QByteArray& entryID);

// What a new Outlook contact is paired by: given name, surname, company, and
// the link it carries when we wrote it.
struct TContactPairing {
    QString FirstName, LastName, Company;
    TOrvaLink Link;
};
TContactPairing ReadContactPairing(TMsgStore& store, IMAPIFolder* folder,
                                   const QByteArray& entryID);

// Everything a contact carries to Outlook, as one comparable text: equal for
// a PIM contact and an Outlook contact exactly when writing the one into the
// other would change nothing that travels. The Outlook side counts as what
// reading it would give the PIM side (texts as fields keep them, the photo
// as the picture it gives, categories in any order).
QString ContactContent(TContact& contact);
QString OutlookContactContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);
