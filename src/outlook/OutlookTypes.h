// Kinds of Outlook items and folders, the mapping between them and
// Outlook's container and message classes, and the named properties the
// conversions use.
#pragma once

#include <QString>
#include <cstdint>

#include "mapi/MapiDefs.h"

// Scoped: the PIM item kinds (TItemType) use some of the same names.
enum class TOutlookItemType : uint8_t {
    itUnknown = 0,
    itMail = 1,
    itContact = 2,
    itDistList = 3,
    itAppointment = 4,
    itTask = 5,
    itNote = 6,
    itJournal = 7,
    itPost = 8,
    itReport = 9,
};

// A set of TOutlookItemType values: bit n for value n.
using TOutlookItemTypes = uint16_t;
inline constexpr TOutlookItemTypes OutlookItemSet(TOutlookItemType type) {
    return static_cast<TOutlookItemTypes>(1u << static_cast<unsigned>(type));
}
inline constexpr bool InItemSet(TOutlookItemTypes set, TOutlookItemType type) {
    return (set & OutlookItemSet(type)) != 0;
}

enum TOutlookDefFolder : uint8_t {
    olFolderInbox = 0,
    olFolderOutbox = 1,
    olFolderSentMail = 2,
    olFolderDeletedItems = 3,
    olFolderDrafts = 4,
    olFolderJunk = 5,
    olFolderCalendar = 6,
    olFolderContacts = 7,
    olFolderJournal = 8,
    olFolderNotes = 9,
    olFolderTasks = 10,
};

// Exact, case-sensitive: "IPF.Contact" is itContact; anything unknown
// itUnknown.
TOutlookItemType ContainerClassToItemType(const QString& containerClass);
// Empty for kinds without a folder class.
QString ItemTypeToContainerClass(TOutlookItemType type);
// By the class names a message class contains, so "IPM.Task.Custom" is a
// task; exactly "IPM" is mail.
TOutlookItemType MessageClassToItemType(const QString& messageClass);

enum TNamedProperty : uint8_t {
    npAppointmentStart,
    npAppointmentEnd,
    npAppAllDayEvent,
    npAppBusyStatus,
    npAppIsRecurring,
    npAppRecurrenceState,
    npAppLocation,
    npAppTimeZoneStart,
    npAppTimeZoneEnd,
    npTaskStartDate,
    npTaskDueDate,
    npTaskStatus,
    npTaskPercentCompl,
    npTaskComplete,
    npTaskIsRecurring,
    npTaskRecurrenceState,
    npTaskRecurrCreated,
    npContactEmail,
    npContactEmail2,
    npContactEmail3,
    npContactFileAs,
    npDistListMembers,
    npPrivate,
    npReminderSet,
    npReminderTime,
    npReminderPlaySound,
    npReminderSoundFile,
    npReminderMinBefore,
    npJournalStart,
    npJournalDuration,
    npJournalType,
    npNoteColor,
    npCategories,
    npBusinessAddrStreet,
    npBusinessAddrCity,
    npBusinessAddrState,
    npBusinessAddrPostal,
    npBusinessAddrCountry,
    npHasPicture,
    npSmartNoAttach,
    npAddressBookProviderEmailList,
    npAddressBookProviderArrayType,
    npContactIM,
    // Our own link of an Outlook item to the PIM item it was written from:
    // the PIM item's id and the id of its database (DBParams.ID).
    npOrvaItemID,
    npOrvaDatabaseID,
    // The three e-mail addresses of a contact as Outlook and other readers
    // take them, their display names ("Full Name (address)") and address
    // types ("SMTP"); npContactEmail/2/3 are the original display names.
    npEmail1Address,
    npEmail2Address,
    npEmail3Address,
    npEmail1DisplayName,
    npEmail2DisplayName,
    npEmail3DisplayName,
    npEmail1AddrType,
    npEmail2AddrType,
    npEmail3AddrType,
    // A contact's home, business and other address as one text, which
    // readers show (and some require) besides the parts.
    npHomeAddress,
    npWorkAddress,
    npOtherAddress,
    // What Outlook and other readers rely on beside an appointment's own
    // values: the kind of its recurrence (0 none, 1 daily, 2 weekly,
    // 3 monthly, 4 yearly), the span it covers (midnight of the first and
    // last day of a series), its length in minutes, the all-day flag they
    // read, start and end again in the common set, the meeting state (0: no
    // meeting), its global object id, the machine's zone a series keeps its
    // time of day in, and when the reminder fires.
    npAppRecurrenceType,
    npAppClipStart,
    npAppClipEnd,
    npAppDuration,
    npAppSubType,
    npCommonStart,
    npCommonEnd,
    npAppStateFlags,
    npGlobalObjectID,
    npCleanGlobalObjectID,
    npAppTimeZoneStruct,
    npAppTimeZoneDescription,
    npAppTimeZoneDefRecur,
    npReminderSignalTime,
    // What Outlook relies on beside a task's own values: the day it was
    // completed, its assignment state and ownership (a task nobody
    // assigned), and the moment its to-do bar order is taken from.
    npTaskDateCompleted,
    npTaskState,
    npTaskOwnership,
    npToDoOrdinalDate,
};
inline constexpr int kNamedPropertyCount = npToDoOrdinalDate + 1;

struct NamedProperty {
    GUID Guid;  // property set
    LONG ID;    // -1: named by Name
    const char16_t* Name;
    ULONG PropType;  // MAPI property type of the value
};

const NamedProperty& NamedPropertyOf(TNamedProperty property);
