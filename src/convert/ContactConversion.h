// Contacts between the PIM database and Outlook: the PIM contact's fields
// travel to a fixed set of Outlook contact properties (names, addresses,
// phones, e-mail addresses, dates, notes, categories from the group names)
// and its picture to the contact photo attachment.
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
// membership goes through `contacts`' group list.
void ReadContact(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID,
                 TContact& contact, TContactList& contacts);

// Writes `contact` into the Outlook contact `entryID`, or into a new contact
// of `folder` when `entryID` is empty, in one save. Returns the entry ID
// string of the contact written.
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
// other would change nothing that travels.
QString ContactContent(TContact& contact);
QString OutlookContactContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID);
