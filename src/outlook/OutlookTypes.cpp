/*
 * Maps folder container classes and message classes to TOutlookItemType and back, and holds the
 * table giving each TNamedProperty its property set, its numeric identifier or string name, and
 * its value type. Container classes must match a table entry exactly. Message classes match by
 * substring in a fixed order, so a class built on a known one maps to that kind. NamedPropertyOf
 * indexes its table directly by the enum value, so the table rows must keep the enum's declaration
 * order.
 */
#include "OutlookTypes.h"

#include "mapi/MapiGuids.h"
#include "mapi/MapiTags.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

// Scans six entries linearly. QString equality with QLatin1String is whole-string and
// case-sensitive, so "IPF.Note.Custom" and "ipf.note" both give itUnknown. itDistList, itPost and
// itReport have no entry here and are never returned.
TOutlookItemType ContainerClassToItemType(const QString& containerClass) {
    struct TEntry {
        const char* Class;
        TOutlookItemType Type;
    };
    static const TEntry kClasses[] = {
        {"IPF.Note", itMail}, {"IPF.Appointment", itAppointment}, {"IPF.Contact", itContact},
        {"IPF.Task", itTask}, {"IPF.Journal", itJournal},         {"IPF.StickyNote", itNote},
    };
    for (const TEntry& entry : kClasses)
        if (containerClass == QLatin1String(entry.Class)) return entry.Type;
    return itUnknown;
}

// Only the six kinds that ContainerClassToItemType recognises map back to a class, so each of
// those round-trips through both functions. itDistList, itPost, itReport and itUnknown reach the
// default branch.
QString ItemTypeToContainerClass(TOutlookItemType type) {
    switch (type) {
        case itMail:
            return QStringLiteral("IPF.Note");
        case itContact:
            return QStringLiteral("IPF.Contact");
        case itAppointment:
            return QStringLiteral("IPF.Appointment");
        case itTask:
            return QStringLiteral("IPF.Task");
        case itNote:
            return QStringLiteral("IPF.StickyNote");
        case itJournal:
            return QStringLiteral("IPF.Journal");
        default:
            return {};
    }
}

// Mail is tested before the table, and any class containing "IPM.Note" counts. So "IPM.Note.SMIME"
// is mail, and so is "REPORT.IPM.Note.NDR", which means this function never returns itReport. A
// plain "IPM" needs its own equality test because it contains none of the table's names.
TOutlookItemType MessageClassToItemType(const QString& messageClass) {
    if (messageClass == QLatin1String("IPM") || messageClass.contains(QLatin1String("IPM.Note")))
        return itMail;
    struct TEntry {
        const char* Class;
        TOutlookItemType Type;
    };
    // Tested in this order.
    static const TEntry kClasses[] = {
        {"IPM.Appointment", itAppointment}, {"IPM.Contact", itContact}, {"IPM.Task", itTask},
        {"IPM.Activity", itJournal},        {"IPM.StickyNote", itNote}, {"IPM.Post", itPost},
        {"IPM.DistList", itDistList},
    };
    // The first entry whose name occurs anywhere in the class wins. For example, "IPM.Task.Custom"
    // stops at "IPM.Task", while "IPM.Schedule.Meeting.Request" contains no entry and falls
    // through to itUnknown. A new entry whose name contains, or is contained in, an existing one
    // must be placed with this order in mind.
    for (const TEntry& entry : kClasses)
        if (messageClass.contains(QLatin1String(entry.Class))) return entry.Type;
    return itUnknown;
}

// Returns the set, identifier and type for one named property; the store code resolves it to a tag
// and caches that per store.
const NamedProperty& NamedPropertyOf(TNamedProperty property) {
    // Row n describes TNamedProperty value n, as the trailing names record, and
    // kNamedPropertyCount sizes the array. More rows than enumerators fail to compile, while a row
    // left out shifts every later property onto the wrong definition. Rows with ID -1 are named by
    // string in PS_PUBLIC_STRINGS: "Keywords" and the two Orva link properties. All other rows use
    // a numeric identifier within their property set.
    static const NamedProperty kTable[kNamedPropertyCount] = {
        {PSETID_Appointment, 0x820D, nullptr, PT_SYSTIME},    // npAppointmentStart
        {PSETID_Appointment, 0x820E, nullptr, PT_SYSTIME},    // npAppointmentEnd
        {PSETID_Appointment, 0x8215, nullptr, PT_BOOLEAN},    // npAppAllDayEvent
        {PSETID_Appointment, 0x8205, nullptr, PT_LONG},       // npAppBusyStatus
        {PSETID_Appointment, 0x8223, nullptr, PT_BOOLEAN},    // npAppIsRecurring
        {PSETID_Appointment, 0x8216, nullptr, PT_BINARY},     // npAppRecurrenceState
        {PSETID_Appointment, 0x8208, nullptr, PT_UNICODE},    // npAppLocation
        {PSETID_Appointment, 0x825E, nullptr, PT_BINARY},     // npAppTimeZoneStart
        {PSETID_Appointment, 0x825F, nullptr, PT_BINARY},     // npAppTimeZoneEnd
        {PSETID_Task, 0x8104, nullptr, PT_SYSTIME},           // npTaskStartDate
        {PSETID_Task, 0x8105, nullptr, PT_SYSTIME},           // npTaskDueDate
        {PSETID_Task, 0x8101, nullptr, PT_LONG},              // npTaskStatus
        {PSETID_Task, 0x8102, nullptr, PT_DOUBLE},            // npTaskPercentCompl
        {PSETID_Task, 0x811C, nullptr, PT_BOOLEAN},           // npTaskComplete
        {PSETID_Task, 0x8126, nullptr, PT_BOOLEAN},           // npTaskIsRecurring
        {PSETID_Task, 0x8116, nullptr, PT_BINARY},            // npTaskRecurrenceState
        {PSETID_Task, 0x8109, nullptr, PT_BOOLEAN},           // npTaskRecurrCreated
        {PSETID_Address, 0x8084, nullptr, PT_UNICODE},        // npContactEmail
        {PSETID_Address, 0x8094, nullptr, PT_UNICODE},        // npContactEmail2
        {PSETID_Address, 0x80A4, nullptr, PT_UNICODE},        // npContactEmail3
        {PSETID_Address, 0x8005, nullptr, PT_UNICODE},        // npContactFileAs
        {PSETID_Address, 0x8055, nullptr, PT_MV_BINARY},      // npDistListMembers
        {PSETID_Common, 0x8506, nullptr, PT_BOOLEAN},         // npPrivate
        {PSETID_Common, 0x8503, nullptr, PT_BOOLEAN},         // npReminderSet
        {PSETID_Common, 0x8502, nullptr, PT_SYSTIME},         // npReminderTime
        {PSETID_Common, 0x851E, nullptr, PT_BOOLEAN},         // npReminderPlaySound
        {PSETID_Common, 0x851F, nullptr, PT_UNICODE},         // npReminderSoundFile
        {PSETID_Common, 0x8501, nullptr, PT_LONG},            // npReminderMinBefore
        {PSETID_Log, 0x8706, nullptr, PT_SYSTIME},            // npJournalStart
        {PSETID_Log, 0x8707, nullptr, PT_LONG},               // npJournalDuration
        {PSETID_Log, 0x8700, nullptr, PT_UNICODE},            // npJournalType
        {PSETID_Note, 0x8B00, nullptr, PT_LONG},              // npNoteColor
        {PS_PUBLIC_STRINGS, -1, u"Keywords", PT_MV_UNICODE},  // npCategories
        {PSETID_Address, 0x8045, nullptr, PT_UNICODE},        // npBusinessAddrStreet
        {PSETID_Address, 0x8046, nullptr, PT_UNICODE},        // npBusinessAddrCity
        {PSETID_Address, 0x8047, nullptr, PT_UNICODE},        // npBusinessAddrState
        {PSETID_Address, 0x8048, nullptr, PT_UNICODE},        // npBusinessAddrPostal
        {PSETID_Address, 0x8049, nullptr, PT_UNICODE},        // npBusinessAddrCountry
        {PSETID_Address, 0x8015, nullptr, PT_BOOLEAN},        // npHasPicture
        {PSETID_Common, 0x8514, nullptr, PT_BOOLEAN},         // npSmartNoAttach
        {PSETID_Address, 0x8028, nullptr, PT_MV_LONG},        // npAddressBookProviderEmailList
        {PSETID_Address, 0x8029, nullptr, PT_LONG},           // npAddressBookProviderArrayType
        {PSETID_Address, 0x8062, nullptr, PT_UNICODE},        // npContactIM
        {PS_PUBLIC_STRINGS, -1, u"OrvaItemID", PT_I8},        // npOrvaItemID
        {PS_PUBLIC_STRINGS, -1, u"OrvaDatabaseID", PT_LONG},  // npOrvaDatabaseID
        {PSETID_Address, 0x8083, nullptr, PT_UNICODE},        // npEmail1Address
        {PSETID_Address, 0x8093, nullptr, PT_UNICODE},        // npEmail2Address
        {PSETID_Address, 0x80A3, nullptr, PT_UNICODE},        // npEmail3Address
        {PSETID_Address, 0x8080, nullptr, PT_UNICODE},        // npEmail1DisplayName
        {PSETID_Address, 0x8090, nullptr, PT_UNICODE},        // npEmail2DisplayName
        {PSETID_Address, 0x80A0, nullptr, PT_UNICODE},        // npEmail3DisplayName
        {PSETID_Address, 0x8082, nullptr, PT_UNICODE},        // npEmail1AddrType
        {PSETID_Address, 0x8092, nullptr, PT_UNICODE},        // npEmail2AddrType
        {PSETID_Address, 0x80A2, nullptr, PT_UNICODE},        // npEmail3AddrType
        {PSETID_Address, 0x801A, nullptr, PT_UNICODE},        // npHomeAddress
        {PSETID_Address, 0x801B, nullptr, PT_UNICODE},        // npWorkAddress
        {PSETID_Address, 0x801C, nullptr, PT_UNICODE},        // npOtherAddress
        {PSETID_Appointment, 0x8231, nullptr, PT_LONG},       // npAppRecurrenceType
        {PSETID_Appointment, 0x8235, nullptr, PT_SYSTIME},    // npAppClipStart
        {PSETID_Appointment, 0x8236, nullptr, PT_SYSTIME},    // npAppClipEnd
        {PSETID_Appointment, 0x8213, nullptr, PT_LONG},       // npAppDuration
        {PSETID_Appointment, 0x8257, nullptr, PT_BOOLEAN},    // npAppSubType
        {PSETID_Common, 0x8516, nullptr, PT_SYSTIME},         // npCommonStart
        {PSETID_Common, 0x8517, nullptr, PT_SYSTIME},         // npCommonEnd
        {PSETID_Appointment, 0x8217, nullptr, PT_LONG},       // npAppStateFlags
        {PSETID_Meeting, 0x0003, nullptr, PT_BINARY},         // npGlobalObjectID
        {PSETID_Meeting, 0x0023, nullptr, PT_BINARY},         // npCleanGlobalObjectID
        {PSETID_Appointment, 0x8233, nullptr, PT_BINARY},     // npAppTimeZoneStruct
        {PSETID_Appointment, 0x8234, nullptr, PT_UNICODE},    // npAppTimeZoneDescription
        {PSETID_Appointment, 0x8260, nullptr, PT_BINARY},     // npAppTimeZoneDefRecur
        {PSETID_Common, 0x8560, nullptr, PT_SYSTIME},         // npReminderSignalTime
        {PSETID_Task, 0x810F, nullptr, PT_SYSTIME},           // npTaskDateCompleted
        {PSETID_Task, 0x8113, nullptr, PT_LONG},              // npTaskState
        {PSETID_Task, 0x8129, nullptr, PT_LONG},              // npTaskOwnership
        {PSETID_Common, 0x85A0, nullptr, PT_SYSTIME},         // npToDoOrdinalDate
    };
    // The index is not range-checked, so property must be one of the declared enumerators, that
    // is, below kNamedPropertyCount.
    return kTable[property];
}
