// Property types and the property tags this program and its MAPI provider
// use. A tag is the property identifier in the high 16 bits and the type in
// the low 16 bits.
#pragma once

#include "mapi/MapiDefs.h"

// The type half of a tag: PROP_TYPE(PR_SUBJECT_W) masks 0x0037001F down to 0x001F, which is
// PT_UNICODE.
inline constexpr ULONG PROP_TYPE_MASK = 0x0000FFFF;
inline constexpr ULONG PROP_TYPE(ULONG tag) {
    return tag & PROP_TYPE_MASK;
}
// The identifier half: ULONG is unsigned, so the shift fills with zeros, and PROP_ID(0x0037001F)
// is 0x0037.
inline constexpr ULONG PROP_ID(ULONG tag) {
    return tag >> 16;
}
// The type is ORed in without masking, so a type wider than 16 bits would spill into the
// identifier; PROP_TAG(PT_UNICODE, 0x0037) gives 0x0037001F, the value of PR_SUBJECT_W.
inline constexpr ULONG PROP_TAG(ULONG type, ULONG id) {
    return (id << 16) | type;
}
// Keeps the identifier and swaps the type, also without masking it: CHANGE_PROP_TYPE(PR_SUBJECT_W,
// PT_STRING8) is 0x0037001E, the value of PR_SUBJECT_A.
inline constexpr ULONG CHANGE_PROP_TYPE(ULONG tag, ULONG type) {
    return (tag & 0xFFFF0000) | type;
}

// Property types
inline constexpr ULONG PT_UNSPECIFIED = 0x0000;
inline constexpr ULONG PT_NULL = 0x0001;
inline constexpr ULONG PT_I2 = 0x0002;
// The aliases share a value, so a switch on a property type can list only one of each pair as a
// case label; two would be a duplicate case.
inline constexpr ULONG PT_SHORT = PT_I2;
inline constexpr ULONG PT_LONG = 0x0003;
inline constexpr ULONG PT_I4 = PT_LONG;
inline constexpr ULONG PT_R4 = 0x0004;
inline constexpr ULONG PT_FLOAT = PT_R4;
inline constexpr ULONG PT_DOUBLE = 0x0005;
inline constexpr ULONG PT_R8 = PT_DOUBLE;
inline constexpr ULONG PT_CURRENCY = 0x0006;
inline constexpr ULONG PT_APPTIME = 0x0007;
// A property whose type half reads PT_ERROR carries an error in place of a value, whatever type
// its tag was asked for with.
inline constexpr ULONG PT_ERROR = 0x000A;
inline constexpr ULONG PT_BOOLEAN = 0x000B;
inline constexpr ULONG PT_OBJECT = 0x000D;
inline constexpr ULONG PT_I8 = 0x0014;
inline constexpr ULONG PT_LONGLONG = PT_I8;
inline constexpr ULONG PT_STRING8 = 0x001E;
inline constexpr ULONG PT_UNICODE = 0x001F;
inline constexpr ULONG PT_SYSTIME = 0x0040;
inline constexpr ULONG PT_CLSID = 0x0048;
inline constexpr ULONG PT_BINARY = 0x0102;
// The multi-value bit sits above every base type here, so PROP_TYPE(tag) & MV_FLAG tests for it
// and clearing it gives the single type: PT_MV_BINARY 0x1102 becomes 0x0102, PT_BINARY.
inline constexpr ULONG MV_FLAG = 0x1000;
inline constexpr ULONG PT_MV_I2 = MV_FLAG | PT_I2;
inline constexpr ULONG PT_MV_LONG = MV_FLAG | PT_LONG;
inline constexpr ULONG PT_MV_DOUBLE = MV_FLAG | PT_DOUBLE;
inline constexpr ULONG PT_MV_SYSTIME = MV_FLAG | PT_SYSTIME;
inline constexpr ULONG PT_MV_STRING8 = MV_FLAG | PT_STRING8;
inline constexpr ULONG PT_MV_UNICODE = MV_FLAG | PT_UNICODE;
inline constexpr ULONG PT_MV_CLSID = MV_FLAG | PT_CLSID;
inline constexpr ULONG PT_MV_BINARY = MV_FLAG | PT_BINARY;

// Message and general properties
inline constexpr ULONG PR_MESSAGE_CLASS_A = 0x001A001E;
inline constexpr ULONG PR_MESSAGE_CLASS_W = 0x001A001F;
inline constexpr ULONG PR_SENSITIVITY = 0x00360003;
inline constexpr ULONG PR_SUBJECT_W = 0x0037001F;
inline constexpr ULONG PR_SUBJECT_A = 0x0037001E;
inline constexpr ULONG PR_MESSAGE_FLAGS = 0x0E070003;
inline constexpr ULONG PR_MESSAGE_SIZE = 0x0E080003;
inline constexpr ULONG PR_HASATTACH = 0x0E1B000B;
inline constexpr ULONG PR_ATTACH_NUM = 0x0E210003;
inline constexpr ULONG PR_ACCESS = 0x0FF40003;
inline constexpr ULONG PR_ACCESS_LEVEL = 0x0FF70003;
// The tags ending in 0x0102 here are PT_BINARY: their values are byte blocks, not numbers or
// strings.
inline constexpr ULONG PR_RECORD_KEY = 0x0FF90102;
inline constexpr ULONG PR_STORE_RECORD_KEY = 0x0FFA0102;
inline constexpr ULONG PR_STORE_ENTRYID = 0x0FFB0102;
inline constexpr ULONG PR_OBJECT_TYPE = 0x0FFE0003;
inline constexpr ULONG PR_ENTRYID = 0x0FFF0102;
inline constexpr ULONG PR_BODY_W = 0x1000001F;
inline constexpr ULONG PR_BODY_A = 0x1000001E;
inline constexpr ULONG PR_RTF_COMPRESSED = 0x10090102;
inline constexpr ULONG PR_HTML = 0x10130102;
inline constexpr ULONG PR_ATTR_HIDDEN = 0x10F4000B;
inline constexpr ULONG PR_DISPLAY_NAME_A = 0x3001001E;
inline constexpr ULONG PR_DISPLAY_NAME_W = 0x3001001F;
inline constexpr ULONG PR_COMMENT_W = 0x3004001F;
// Type 0x0040 is PT_SYSTIME, so both times are read as system time values.
inline constexpr ULONG PR_CREATION_TIME = 0x30070040;
inline constexpr ULONG PR_LAST_MODIFICATION_TIME = 0x30080040;
inline constexpr ULONG PR_RESOURCE_FLAGS = 0x30090003;
inline constexpr ULONG PR_PROVIDER_DLL_NAME_A = 0x300A001E;
inline constexpr ULONG PR_INSTANCE_KEY = 0x0FF60102;
inline constexpr ULONG PR_PARENT_ENTRYID = 0x0E090102;
inline constexpr ULONG PR_ROWID = 0x30000003;
inline constexpr ULONG PR_PROVIDER_UID = 0x300C0102;

// Stores
inline constexpr ULONG PR_DEFAULT_STORE = 0x3400000B;
// Type 0x0003 is PT_LONG: the support mask and the state are 32-bit values.
inline constexpr ULONG PR_STORE_SUPPORT_MASK = 0x340D0003;
inline constexpr ULONG PR_STORE_STATE = 0x340E0003;
inline constexpr ULONG PR_MDB_PROVIDER = 0x34140102;
inline constexpr ULONG PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
inline constexpr ULONG PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
inline constexpr ULONG PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
inline constexpr ULONG PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
inline constexpr ULONG PR_VIEWS_ENTRYID = 0x35E50102;
inline constexpr ULONG PR_COMMON_VIEWS_ENTRYID = 0x35E60102;
inline constexpr ULONG PR_FINDER_ENTRYID = 0x35E70102;

// Folders
inline constexpr ULONG PR_CONTENT_COUNT = 0x36020003;
inline constexpr ULONG PR_CONTENT_UNREAD = 0x36030003;
inline constexpr ULONG PR_SUBFOLDERS = 0x360A000B;
inline constexpr ULONG PR_FOLDER_TYPE = 0x36010003;
inline constexpr ULONG PR_CONTAINER_CLASS_A = 0x3613001E;
inline constexpr ULONG PR_CONTAINER_CLASS_W = 0x3613001F;
inline constexpr ULONG PR_IPM_APPOINTMENT_ENTRYID = 0x36D00102;
inline constexpr ULONG PR_IPM_CONTACT_ENTRYID = 0x36D10102;
inline constexpr ULONG PR_IPM_JOURNAL_ENTRYID = 0x36D20102;
inline constexpr ULONG PR_IPM_NOTE_ENTRYID = 0x36D30102;
inline constexpr ULONG PR_IPM_TASK_ENTRYID = 0x36D40102;
inline constexpr ULONG PR_IPM_DRAFTS_ENTRYID = 0x36D70102;
// The low half 0x1102 is PT_MV_BINARY, so this property holds a list of binary values rather than
// one.
inline constexpr ULONG PR_ADDITIONAL_REN_ENTRYIDS = 0x36D81102;

// Attachments
inline constexpr ULONG PR_ATTACH_DATA_BIN = 0x37010102;
// Shares identifier 0x3701 with PR_ATTACH_DATA_BIN and differs only in type, PT_OBJECT against
// PT_BINARY, so the same attachment data can be asked for as bytes or as an object.
inline constexpr ULONG PR_ATTACH_DATA_OBJ = 0x3701000D;
inline constexpr ULONG PR_ATTACH_METHOD = 0x37050003;
inline constexpr ULONG PR_ATTACH_EXTENSION_W = 0x3703001F;
inline constexpr ULONG PR_ATTACH_FILENAME_W = 0x3704001F;
inline constexpr ULONG PR_ATTACH_LONG_FILENAME_W = 0x3707001F;
inline constexpr ULONG PR_RENDERING_POSITION = 0x370B0003;
inline constexpr ULONG PR_ATTACH_MIME_TAG_W = 0x370E001F;
inline constexpr ULONG PR_ATTACHMENT_HIDDEN = 0x7FFE000B;
// Bit 0x2 of the flags: the attachment holds a changed occurrence of the
// series; the replace time is that occurrence's original start (UTC).
inline constexpr ULONG PR_ATTACHMENT_FLAGS = 0x7FFD0003;
// PT_SYSTIME, matching the start time named in the comment above.
inline constexpr ULONG PR_EXCEPTION_REPLACETIME = 0x7FF90040;
inline constexpr ULONG PR_ATTACHMENT_CONTACTPHOTO = 0x7FFF000B;

// Contacts
inline constexpr ULONG PR_BIRTHDAY = 0x3A420040;
inline constexpr ULONG PR_WEDDING_ANNIVERSARY = 0x3A410040;
inline constexpr ULONG PR_GIVEN_NAME_W = 0x3A06001F;
inline constexpr ULONG PR_BUSINESS_TELEPHONE_NUMBER_W = 0x3A08001F;
inline constexpr ULONG PR_HOME_TELEPHONE_NUMBER_W = 0x3A09001F;
inline constexpr ULONG PR_SURNAME_W = 0x3A11001F;
inline constexpr ULONG PR_COMPANY_NAME_W = 0x3A16001F;
inline constexpr ULONG PR_TITLE_W = 0x3A17001F;
inline constexpr ULONG PR_DEPARTMENT_NAME_W = 0x3A18001F;
inline constexpr ULONG PR_OFFICE_LOCATION_W = 0x3A19001F;
inline constexpr ULONG PR_PRIMARY_TELEPHONE_NUMBER_W = 0x3A1A001F;
inline constexpr ULONG PR_BUSINESS2_TELEPHONE_NUMBER_W = 0x3A1B001F;
inline constexpr ULONG PR_MOBILE_TELEPHONE_NUMBER_W = 0x3A1C001F;
inline constexpr ULONG PR_RADIO_TELEPHONE_NUMBER_W = 0x3A1D001F;
inline constexpr ULONG PR_CAR_TELEPHONE_NUMBER_W = 0x3A1E001F;
inline constexpr ULONG PR_OTHER_TELEPHONE_NUMBER_W = 0x3A1F001F;
inline constexpr ULONG PR_PAGER_TELEPHONE_NUMBER_W = 0x3A21001F;
inline constexpr ULONG PR_BUSINESS_FAX_NUMBER_W = 0x3A24001F;
inline constexpr ULONG PR_HOME_FAX_NUMBER_W = 0x3A25001F;
inline constexpr ULONG PR_BUSINESS_ADDRESS_COUNTRY_W = 0x3A26001F;
inline constexpr ULONG PR_BUSINESS_ADDRESS_CITY_W = 0x3A27001F;
inline constexpr ULONG PR_BUSINESS_ADDRESS_STATE_OR_PROVINCE_W = 0x3A28001F;
inline constexpr ULONG PR_BUSINESS_ADDRESS_STREET_W = 0x3A29001F;
inline constexpr ULONG PR_BUSINESS_ADDRESS_POSTAL_CODE_W = 0x3A2A001F;
inline constexpr ULONG PR_HOME2_TELEPHONE_NUMBER_W = 0x3A2F001F;
inline constexpr ULONG PR_MIDDLE_NAME_W = 0x3A44001F;
inline constexpr ULONG PR_FTP_SITE_W = 0x3A4C001F;
inline constexpr ULONG PR_NICKNAME_W = 0x3A4F001F;
inline constexpr ULONG PR_PERSONAL_HOME_PAGE_W = 0x3A50001F;
inline constexpr ULONG PR_BUSINESS_HOME_PAGE_W = 0x3A51001F;
inline constexpr ULONG PR_COMPANY_MAIN_PHONE_NUMBER_W = 0x3A57001F;
inline constexpr ULONG PR_HOME_ADDRESS_CITY_W = 0x3A59001F;
inline constexpr ULONG PR_HOME_ADDRESS_COUNTRY_W = 0x3A5A001F;
inline constexpr ULONG PR_HOME_ADDRESS_POSTAL_CODE_W = 0x3A5B001F;
inline constexpr ULONG PR_HOME_ADDRESS_STATE_OR_PROVINCE_W = 0x3A5C001F;
inline constexpr ULONG PR_HOME_ADDRESS_STREET_W = 0x3A5D001F;
inline constexpr ULONG PR_OTHER_ADDRESS_CITY_W = 0x3A5F001F;
inline constexpr ULONG PR_OTHER_ADDRESS_COUNTRY_W = 0x3A60001F;
inline constexpr ULONG PR_OTHER_ADDRESS_POSTAL_CODE_W = 0x3A61001F;
inline constexpr ULONG PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W = 0x3A62001F;
inline constexpr ULONG PR_OTHER_ADDRESS_STREET_W = 0x3A63001F;

// Profiles and message services
inline constexpr ULONG PR_PROFILE_NAME_A = 0x3D12001E;
inline constexpr ULONG PR_PROFILE_NAME_W = 0x3D12001F;
// PT_BOOLEAN, like PR_DEFAULT_STORE.
inline constexpr ULONG PR_DEFAULT_PROFILE = 0x3D04000B;
inline constexpr ULONG PR_SERVICE_NAME_A = 0x3D09001E;
inline constexpr ULONG PR_SERVICE_NAME_W = 0x3D09001F;
inline constexpr ULONG PR_SERVICE_DLL_NAME_A = 0x3D0A001E;
// PT_BINARY, so a service is told apart by bytes, not by its name.
inline constexpr ULONG PR_SERVICE_UID = 0x3D0C0102;
inline constexpr ULONG PR_SERVICES = 0x3D0F0102;
inline constexpr ULONG PR_PROVIDER_DISPLAY_A = 0x3006001E;
inline constexpr ULONG PR_PROVIDER_DISPLAY_W = 0x3006001F;

// Personal folders service configuration
inline constexpr ULONG PR_PST_PATH_A = 0x6700001E;
// The PST path exists in both string types; the two password tags below are declared only as
// PT_STRING8.
inline constexpr ULONG PR_PST_PATH_W = 0x6700001F;
inline constexpr ULONG PR_PST_REMEMBER_PW = 0x6701000B;
inline constexpr ULONG PR_PST_ENCRYPTION = 0x67020003;
// No PT_UNICODE twin of either password tag is declared; CHANGE_PROP_TYPE could form one.
inline constexpr ULONG PR_PST_PW_SZ_OLD_A = 0x6703001E;
inline constexpr ULONG PR_PST_PW_SZ_NEW_A = 0x6704001E;
// The name of a new personal folders file's store when its service names
// none; also the name the provider is listed under (PR_PROVIDER_DISPLAY).
inline constexpr WCHAR PST_DEFAULT_DISPLAY_NAME_W[] = u"Personal Folders";

// Resource flags of a store (PR_RESOURCE_FLAGS in the store table)
inline constexpr ULONG STATUS_DEFAULT_STORE = 0x00000002;
