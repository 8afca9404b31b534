// Interface identifiers and property-set identifiers used by this program.
#pragma once

#include "mapi/MapiDefs.h"

// The OLE form {XXXXXXXX-0000-0000-C000-000000000046} shared by MAPI's own
// identifiers.
inline constexpr GUID MapiOleGuid(uint32_t data1) {
    // Builds the shared OLE pattern, where only Data1 varies: Data2 and Data3 are zero, and Data4
    // is 0xC0, six zero bytes, then 0x46. For example, MapiOleGuid(0x00020306) is
    // {00020306-0000-0000-C000-000000000046}.
    return GUID{data1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

// These identifiers are constexpr, so they can appear in constant expressions. QueryInterface
// implementations compare the riid they receive against them with IsEqualGUID.
inline constexpr IID IID_IUnknown = MapiOleGuid(0x00000000);
inline constexpr IID IID_IStream = MapiOleGuid(0x0000000C);
inline constexpr IID IID_ISequentialStream = MapiOleGuid(0x0C733A30);
inline constexpr IID IID_IMAPISession = MapiOleGuid(0x00020300);
inline constexpr IID IID_IMAPITable = MapiOleGuid(0x00020301);
inline constexpr IID IID_IMAPIAdviseSink = MapiOleGuid(0x00020302);
inline constexpr IID IID_IMAPIProp = MapiOleGuid(0x00020303);
inline constexpr IID IID_IProfSect = MapiOleGuid(0x00020304);
inline constexpr IID IID_IMAPIStatus = MapiOleGuid(0x00020305);
inline constexpr IID IID_IMsgStore = MapiOleGuid(0x00020306);
inline constexpr IID IID_IMessage = MapiOleGuid(0x00020307);
inline constexpr IID IID_IAttachment = MapiOleGuid(0x00020308);
inline constexpr IID IID_IMAPIContainer = MapiOleGuid(0x0002030B);
inline constexpr IID IID_IMAPIFolder = MapiOleGuid(0x0002030C);
inline constexpr IID IID_IProfAdmin = MapiOleGuid(0x0002031C);
inline constexpr IID IID_IMsgServiceAdmin = MapiOleGuid(0x0002031D);

// Property sets of named properties
inline constexpr GUID PS_PUBLIC_STRINGS = MapiOleGuid(0x00020329);
// Property-set identifiers go into MAPINAMEID::lpguid when named properties are mapped to tags
// through GetIDsFromNames.
inline constexpr GUID PS_MAPI = MapiOleGuid(0x00020328);
inline constexpr GUID PSETID_Appointment = MapiOleGuid(0x00062002);
inline constexpr GUID PSETID_Task = MapiOleGuid(0x00062003);
inline constexpr GUID PSETID_Address = MapiOleGuid(0x00062004);
inline constexpr GUID PSETID_Common = MapiOleGuid(0x00062008);
inline constexpr GUID PSETID_Log = MapiOleGuid(0x0006200A);
inline constexpr GUID PSETID_Note = MapiOleGuid(0x0006200E);
// {6ED8DA90-450B-101B-98DA-00AA003F1305}: meeting properties (the global
// object id of calendar items).
inline constexpr GUID PSETID_Meeting = {
    0x6ED8DA90, 0x450B, 0x101B, {0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05}};
