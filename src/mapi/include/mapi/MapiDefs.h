// Basic Extended-MAPI types, structures, flags and result codes, written for
// this program from the published MAPI reference. The layout of every
// structure follows the published one so that code written against these
// declarations reads like code written for any MAPI implementation.
//
// Integer widths are fixed: ULONG and LONG are 32 bits on every platform
// (MAPI's own definition), strings marked W are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Scalar types
using BYTE = uint8_t;
using LPBYTE = BYTE*;
using USHORT = uint16_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using ULONG_PTR = uintptr_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPOLESTR = WCHAR*;
// Strings whose width is chosen per call: 8-bit unless MAPI_UNICODE is
// passed, in which case the pointer is cast from a UTF-16 string.
using TCHAR = char;
using LPTSTR = TCHAR*;
using BOOKMARK = ULONG;

// Sixteen bytes in four fields with no padding between them (4 + 2 + 2 + 8), so a GUID inside any
// MAPI structure has the published size and offset.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCIID = const IID*;
using REFIID = const IID&;

// Compares field by field rather than as raw memory. Two GUIDs are equal only when Data1, Data2,
// Data3 and each of the eight Data4 bytes all match. A mismatch in the first three fields returns
// before the byte loop runs.
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
// The spelling MAPI and COM code uses, typically to test the riid given to QueryInterface; it only
// forwards to operator==.
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    return a == b;
}

// A signed 64-bit value with its two 32-bit halves in u. Because LowPart comes first, the halves
// line up with QuadPart's low and high words only on a little-endian host. Setting QuadPart is the
// direct way to fill it, for example for the dlibMove argument of IStream::Seek.
union LARGE_INTEGER {
    struct {
        uint32_t LowPart;
        int32_t HighPart;
    } u;
    int64_t QuadPart;
};
// Unsigned twin of LARGE_INTEGER, used for stream positions and sizes such as Seek's new position,
// SetSize and STATSTG::cbSize. The same little-endian overlay of u on QuadPart applies.
union ULARGE_INTEGER {
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    } u;
    uint64_t QuadPart;
};

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FILETIME {
    // Low 32 bits of the tick count. The full value is (uint64_t)dwHighDateTime << 32 |
    // dwLowDateTime; for example, high 1 and low 0 give 4294967296 ticks, about 429.5 seconds
    // after the epoch.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

// A signed 64-bit value held either whole in int64 or as the Lo and Hi halves of s, with the same
// little-endian overlay as LARGE_INTEGER. PT_CURRENCY values and their multi-valued arrays use it.
union CURRENCY {
    struct {
        uint32_t Lo;
        int32_t Hi;
    } s;
    int64_t int64;
};

// ---------------------------------------------------------------------------
// Result codes
inline constexpr HRESULT S_OK = 0;
// A success code that is not zero. SUCCEEDED(S_FALSE) is true, so a caller that must tell it apart
// from S_OK has to compare against S_OK directly.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT SUCCESS_SUCCESS = 0;

// Failure is carried in the sign bit. Any code with bit 31 set, such as E_FAIL, is negative and
// fails. Warnings such as MAPI_W_ERRORS_RETURNED keep bit 31 clear, so they count as success here
// and in SUCCEEDED.
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// HR_FAILED and HR_SUCCEEDED repeat FAILED and SUCCEEDED under MAPI's own names; both pairs test
// the same sign bit.
inline constexpr bool HR_FAILED(HRESULT hr) {
    return hr < 0;
}
inline constexpr bool HR_SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
// HRESULT and SCODE are the same 32-bit type here, so GetScode and ResultFromScode pass the value
// through unchanged and either spelling can be used.
inline constexpr SCODE GetScode(HRESULT hr) {
    return hr;
}
inline constexpr HRESULT ResultFromScode(SCODE sc) {
    return sc;
}

// Turns a hexadecimal literal into an HRESULT. Literals above 0x7FFFFFFF are unsigned, so they
// pass through uint32_t first, and the conversion to int32_t then yields the negative code. For
// example, 0x80004005 becomes -2147467259, which FAILED reports as a failure.
#define ORVA_MAPI_CODE(value) static_cast<HRESULT>(static_cast<uint32_t>(value))

inline constexpr HRESULT E_NOINTERFACE = ORVA_MAPI_CODE(0x80004002);
inline constexpr HRESULT E_FAIL = ORVA_MAPI_CODE(0x80004005);
inline constexpr HRESULT E_INVALIDARG = ORVA_MAPI_CODE(0x80070057);
inline constexpr HRESULT E_OUTOFMEMORY = ORVA_MAPI_CODE(0x8007000E);
inline constexpr HRESULT E_ACCESSDENIED = ORVA_MAPI_CODE(0x80070005);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = ORVA_MAPI_CODE(0x80030001);
inline constexpr HRESULT STG_E_ACCESSDENIED = ORVA_MAPI_CODE(0x80030005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = ORVA_MAPI_CODE(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = ORVA_MAPI_CODE(0x80030070);

// These MAPI names are aliases of the generic COM codes, not distinct values. A test against
// MAPI_E_NO_ACCESS therefore also matches E_ACCESSDENIED, and the same holds for each pair.
inline constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
inline constexpr HRESULT MAPI_E_INTERFACE_NOT_SUPPORTED = E_NOINTERFACE;
inline constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;

inline constexpr HRESULT MAPI_E_NO_SUPPORT = ORVA_MAPI_CODE(0x80040102);
inline constexpr HRESULT MAPI_E_BAD_CHARWIDTH = ORVA_MAPI_CODE(0x80040103);
inline constexpr HRESULT MAPI_E_STRING_TOO_LONG = ORVA_MAPI_CODE(0x80040105);
inline constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = ORVA_MAPI_CODE(0x80040106);
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = ORVA_MAPI_CODE(0x80040107);
inline constexpr HRESULT MAPI_E_INVALID_OBJECT = ORVA_MAPI_CODE(0x80040108);
inline constexpr HRESULT MAPI_E_OBJECT_CHANGED = ORVA_MAPI_CODE(0x80040109);
inline constexpr HRESULT MAPI_E_OBJECT_DELETED = ORVA_MAPI_CODE(0x8004010A);
inline constexpr HRESULT MAPI_E_BUSY = ORVA_MAPI_CODE(0x8004010B);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_DISK = ORVA_MAPI_CODE(0x8004010D);
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_RESOURCES = ORVA_MAPI_CODE(0x8004010E);
inline constexpr HRESULT MAPI_E_NOT_FOUND = ORVA_MAPI_CODE(0x8004010F);
inline constexpr HRESULT MAPI_E_VERSION = ORVA_MAPI_CODE(0x80040110);
inline constexpr HRESULT MAPI_E_LOGON_FAILED = ORVA_MAPI_CODE(0x80040111);
inline constexpr HRESULT MAPI_E_SESSION_LIMIT = ORVA_MAPI_CODE(0x80040112);
inline constexpr HRESULT MAPI_E_USER_CANCEL = ORVA_MAPI_CODE(0x80040113);
inline constexpr HRESULT MAPI_E_UNABLE_TO_ABORT = ORVA_MAPI_CODE(0x80040114);
inline constexpr HRESULT MAPI_E_NETWORK_ERROR = ORVA_MAPI_CODE(0x80040115);
inline constexpr HRESULT MAPI_E_DISK_ERROR = ORVA_MAPI_CODE(0x80040116);
inline constexpr HRESULT MAPI_E_TOO_COMPLEX = ORVA_MAPI_CODE(0x80040117);
inline constexpr HRESULT MAPI_E_BAD_COLUMN = ORVA_MAPI_CODE(0x80040118);
inline constexpr HRESULT MAPI_E_EXTENDED_ERROR = ORVA_MAPI_CODE(0x80040119);
inline constexpr HRESULT MAPI_E_COMPUTED = ORVA_MAPI_CODE(0x8004011A);
inline constexpr HRESULT MAPI_E_CORRUPT_DATA = ORVA_MAPI_CODE(0x8004011B);
inline constexpr HRESULT MAPI_E_UNCONFIGURED = ORVA_MAPI_CODE(0x8004011C);
inline constexpr HRESULT MAPI_E_FAILONEPROVIDER = ORVA_MAPI_CODE(0x8004011D);
inline constexpr HRESULT MAPI_E_UNKNOWN_CPID = ORVA_MAPI_CODE(0x8004011E);
inline constexpr HRESULT MAPI_E_UNKNOWN_LCID = ORVA_MAPI_CODE(0x8004011F);
inline constexpr HRESULT MAPI_E_PASSWORD_CHANGE_REQUIRED = ORVA_MAPI_CODE(0x80040120);
inline constexpr HRESULT MAPI_E_PASSWORD_EXPIRED = ORVA_MAPI_CODE(0x80040121);
inline constexpr HRESULT MAPI_E_END_OF_SESSION = ORVA_MAPI_CODE(0x80040200);
inline constexpr HRESULT MAPI_E_UNKNOWN_ENTRYID = ORVA_MAPI_CODE(0x80040201);
inline constexpr HRESULT MAPI_E_MISSING_REQUIRED_COLUMN = ORVA_MAPI_CODE(0x80040202);
// Warning codes leave bit 31 clear, so SUCCEEDED is true for them. They can only be detected by
// comparing the result for equality after a call that can partly succeed.
inline constexpr HRESULT MAPI_W_NO_SERVICE = ORVA_MAPI_CODE(0x00040203);
inline constexpr HRESULT MAPI_E_BAD_VALUE = ORVA_MAPI_CODE(0x80040301);
inline constexpr HRESULT MAPI_E_INVALID_TYPE = ORVA_MAPI_CODE(0x80040302);
inline constexpr HRESULT MAPI_E_TYPE_NO_SUPPORT = ORVA_MAPI_CODE(0x80040303);
inline constexpr HRESULT MAPI_E_UNEXPECTED_TYPE = ORVA_MAPI_CODE(0x80040304);
inline constexpr HRESULT MAPI_E_TOO_BIG = ORVA_MAPI_CODE(0x80040305);
inline constexpr HRESULT MAPI_E_DECLINE_COPY = ORVA_MAPI_CODE(0x80040306);
inline constexpr HRESULT MAPI_E_UNEXPECTED_ID = ORVA_MAPI_CODE(0x80040307);
// Returned with success when some requested properties came back as PT_ERROR values instead of
// data, so each returned value's type must still be checked.
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = ORVA_MAPI_CODE(0x00040380);
inline constexpr HRESULT MAPI_E_UNABLE_TO_COMPLETE = ORVA_MAPI_CODE(0x80040400);
inline constexpr HRESULT MAPI_E_TIMEOUT = ORVA_MAPI_CODE(0x80040401);
inline constexpr HRESULT MAPI_E_TABLE_EMPTY = ORVA_MAPI_CODE(0x80040402);
inline constexpr HRESULT MAPI_E_TABLE_TOO_BIG = ORVA_MAPI_CODE(0x80040403);
inline constexpr HRESULT MAPI_E_INVALID_BOOKMARK = ORVA_MAPI_CODE(0x80040405);
inline constexpr HRESULT MAPI_W_POSITION_CHANGED = ORVA_MAPI_CODE(0x00040481);
inline constexpr HRESULT MAPI_W_APPROX_COUNT = ORVA_MAPI_CODE(0x00040482);
inline constexpr HRESULT MAPI_E_WAIT = ORVA_MAPI_CODE(0x80040500);
inline constexpr HRESULT MAPI_E_CANCEL = ORVA_MAPI_CODE(0x80040501);
inline constexpr HRESULT MAPI_E_NOT_ME = ORVA_MAPI_CODE(0x80040502);
inline constexpr HRESULT MAPI_W_CANCEL_MESSAGE = ORVA_MAPI_CODE(0x00040580);
inline constexpr HRESULT MAPI_E_CORRUPT_STORE = ORVA_MAPI_CODE(0x80040600);
inline constexpr HRESULT MAPI_E_NOT_IN_QUEUE = ORVA_MAPI_CODE(0x80040601);
inline constexpr HRESULT MAPI_E_NO_SUPPRESS = ORVA_MAPI_CODE(0x80040602);
inline constexpr HRESULT MAPI_E_COLLISION = ORVA_MAPI_CODE(0x80040604);
inline constexpr HRESULT MAPI_E_NOT_INITIALIZED = ORVA_MAPI_CODE(0x80040605);
inline constexpr HRESULT MAPI_E_NON_STANDARD = ORVA_MAPI_CODE(0x80040606);
inline constexpr HRESULT MAPI_E_NO_RECIPIENTS = ORVA_MAPI_CODE(0x80040607);
inline constexpr HRESULT MAPI_E_SUBMITTED = ORVA_MAPI_CODE(0x80040608);
inline constexpr HRESULT MAPI_E_HAS_FOLDERS = ORVA_MAPI_CODE(0x80040609);
inline constexpr HRESULT MAPI_E_HAS_MESSAGES = ORVA_MAPI_CODE(0x8004060A);
inline constexpr HRESULT MAPI_E_FOLDER_CYCLE = ORVA_MAPI_CODE(0x8004060B);
inline constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = ORVA_MAPI_CODE(0x00040680);
inline constexpr HRESULT MAPI_E_AMBIGUOUS_RECIP = ORVA_MAPI_CODE(0x80040700);

#undef ORVA_MAPI_CODE

// ---------------------------------------------------------------------------
// Flags
inline constexpr ULONG MAPI_UNICODE = 0x80000000;  // strings in and out are UTF-16

// Opening and property access
inline constexpr ULONG MAPI_MODIFY = 0x00000001;
// MAPI_CREATE combines with MAPI_MODIFY as a bit mask, for example 0x3 for OpenProperty.
inline constexpr ULONG MAPI_CREATE = 0x00000002;  // OpenProperty, GetIDsFromNames
inline constexpr ULONG MAPI_DEFERRED_ERRORS = 0x00000008;
inline constexpr ULONG MAPI_BEST_ACCESS = 0x00000010;
inline constexpr ULONG MAPI_ASSOCIATED = 0x00000040;
inline constexpr ULONG MAPI_NO_CACHE = 0x00000200;
inline constexpr ULONG STREAM_APPEND = 0x00000004;

// SaveChanges
inline constexpr ULONG KEEP_OPEN_READONLY = 0x00000001;
// Passed to SaveChanges so the object stays writable after the save, letting further SetProps
// calls and another SaveChanges follow on the same object.
inline constexpr ULONG KEEP_OPEN_READWRITE = 0x00000002;
// Lets SaveChanges write even when the object was changed elsewhere since it was opened, instead
// of failing with MAPI_E_OBJECT_CHANGED.
inline constexpr ULONG FORCE_SAVE = 0x00000004;

// MAPILogonEx
inline constexpr ULONG MAPI_LOGON_UI = 0x00000001;
// Logon flags are single bits that combine with |. For example, MAPI_EXTENDED | MAPI_NEW_SESSION |
// MAPI_USE_DEFAULT gives 0x62.
inline constexpr ULONG MAPI_NEW_SESSION = 0x00000002;
inline constexpr ULONG MAPI_ALLOW_OTHERS = 0x00000008;
inline constexpr ULONG MAPI_EXPLICIT_PROFILE = 0x00000010;
inline constexpr ULONG MAPI_EXTENDED = 0x00000020;
inline constexpr ULONG MAPI_USE_DEFAULT = 0x00000040;
inline constexpr ULONG MAPI_FORCE_DOWNLOAD = 0x00001000;
inline constexpr ULONG MAPI_SERVICE_UI_ALWAYS = 0x00002000;
inline constexpr ULONG MAPI_NO_MAIL = 0x00008000;
inline constexpr ULONG MAPI_NT_SERVICE = 0x00010000;
inline constexpr ULONG MAPI_PASSWORD_UI = 0x00020000;

// MAPIInitialize (MAPIINIT_0::ulFlags)
inline constexpr ULONG MAPI_INIT_VERSION = 0;
// These go in MAPIINIT_0::ulFlags with ulVersion set to MAPI_INIT_VERSION, and the structure's
// address is the LPVOID argument of MAPIInitialize.
inline constexpr ULONG MAPI_MULTITHREAD_NOTIFICATIONS = 0x00000001;
inline constexpr ULONG MAPI_NO_COINIT = 0x00000008;

// OpenMsgStore
inline constexpr ULONG MDB_NO_DIALOG = 0x00000001;
// Asks OpenMsgStore for a store that accepts changes. It combines with the other MDB_ bits, for
// example MDB_WRITE | MDB_NO_DIALOG is 0x5.
inline constexpr ULONG MDB_WRITE = 0x00000004;
inline constexpr ULONG MDB_TEMPORARY = 0x00000020;
inline constexpr ULONG MDB_NO_MAIL = 0x00000080;

// Logoff
inline constexpr ULONG MAPI_LOGOFF_SHARED = 0x00000001;
inline constexpr ULONG MAPI_LOGOFF_UI = 0x00000002;

// Profiles and message services
inline constexpr ULONG MAPI_DEFAULT_SERVICES = 0x00000001;
inline constexpr ULONG SERVICE_UI_ALWAYS = 0x00000002;
inline constexpr ULONG SERVICE_UI_ALLOWED = 0x00000010;
inline constexpr ULONG MAPI_DIALOG = 0x00000008;

// Folders
inline constexpr ULONG FOLDER_ROOT = 0;
inline constexpr ULONG FOLDER_GENERIC = 1;
inline constexpr ULONG FOLDER_SEARCH = 2;
// Makes CreateFolder return the existing folder of the same name instead of failing with
// MAPI_E_COLLISION.
inline constexpr ULONG OPEN_IF_EXISTS = 0x00000001;
inline constexpr ULONG DEL_MESSAGES = 0x00000008;
inline constexpr ULONG DEL_FOLDERS = 0x00000004;
// Shares the value 8 with DEL_MESSAGES. Which one is meant depends only on whether the flags go to
// EmptyFolder or DeleteFolder.
inline constexpr ULONG DEL_ASSOCIATED = 0x00000008;  // EmptyFolder
inline constexpr ULONG DELETE_HARD_DELETE = 0x00000010;
// MESSAGE_MOVE and FOLDER_MOVE share the value 1; CopyMessages and CopyFolder each read it as a
// request to move rather than copy.
inline constexpr ULONG MESSAGE_MOVE = 0x00000001;
inline constexpr ULONG FOLDER_MOVE = 0x00000001;
inline constexpr ULONG COPY_SUBFOLDERS = 0x00000010;

// Object types (OpenEntry's lpulObjType, notifications)
inline constexpr ULONG MAPI_STORE = 0x00000001;
inline constexpr ULONG MAPI_ADDRBOOK = 0x00000002;
inline constexpr ULONG MAPI_FOLDER = 0x00000003;
inline constexpr ULONG MAPI_ABCONT = 0x00000004;
inline constexpr ULONG MAPI_MESSAGE = 0x00000005;
inline constexpr ULONG MAPI_MAILUSER = 0x00000006;
inline constexpr ULONG MAPI_ATTACH = 0x00000007;
inline constexpr ULONG MAPI_DISTLIST = 0x00000008;
inline constexpr ULONG MAPI_PROFSECT = 0x00000009;
inline constexpr ULONG MAPI_STATUS = 0x0000000A;
inline constexpr ULONG MAPI_SESSION = 0x0000000B;

// Notification events
inline constexpr ULONG fnevCriticalError = 0x00000001;
inline constexpr ULONG fnevNewMail = 0x00000002;
inline constexpr ULONG fnevObjectCreated = 0x00000004;
inline constexpr ULONG fnevObjectDeleted = 0x00000008;
inline constexpr ULONG fnevObjectModified = 0x00000010;
inline constexpr ULONG fnevObjectMoved = 0x00000020;
inline constexpr ULONG fnevObjectCopied = 0x00000040;
inline constexpr ULONG fnevSearchComplete = 0x00000080;
inline constexpr ULONG fnevTableModified = 0x00000100;

// Tables
inline constexpr BOOKMARK BOOKMARK_BEGINNING = 0;
// The three predefined origins take 0 to 2 and are used as starting points by SeekRow and FindRow,
// in the same way as bookmarks from CreateBookmark.
inline constexpr BOOKMARK BOOKMARK_CURRENT = 1;
inline constexpr BOOKMARK BOOKMARK_END = 2;
// TBL_NOADVANCE, TBL_ALL_COLUMNS and TBL_ASYNC share the value 1; the table method receiving the
// flags decides which one is meant.
inline constexpr ULONG TBL_NOADVANCE = 0x00000001;    // QueryRows
inline constexpr ULONG TBL_ALL_COLUMNS = 0x00000001;  // QueryColumns
inline constexpr ULONG TBL_ASYNC = 0x00000001;
inline constexpr ULONG TBL_BATCH = 0x00000002;
inline constexpr ULONG TBLSTAT_COMPLETE = 0;
// Values GetStatus writes to lpulTableType; compare them for equality rather than testing them as
// bits.
inline constexpr ULONG TBLTYPE_SNAPSHOT = 0;
inline constexpr ULONG TBLTYPE_KEYSET = 1;
inline constexpr ULONG TBLTYPE_DYNAMIC = 2;

// Named properties
inline constexpr ULONG MNID_ID = 0;
// Selects MAPINAMEID::Kind.lpwstrName, while MNID_ID selects Kind.lID.
inline constexpr ULONG MNID_STRING = 1;

// Attachment methods
inline constexpr ULONG NO_ATTACHMENT = 0;
inline constexpr ULONG ATTACH_BY_VALUE = 1;

// Streams (IStream)
inline constexpr DWORD STREAM_SEEK_SET = 0;
// Seek origins: the signed dlibMove is measured from the start, the current position or the end.
// So Seek by 0 from STREAM_SEEK_END lands at the end and reports the stream length as the new
// position.
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STATFLAG_DEFAULT = 0;
// Passed to Stat so it leaves STATSTG::pwcsName unset instead of returning the stream's name.
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STGTY_STREAM = 2;

// ---------------------------------------------------------------------------
// Structures. Arrays declared with MAPI_DIM elements are allocated with room
// for as many elements as their count says (see the CbNew... helpers).
#define MAPI_DIM 1

// Sixteen raw bytes identifying a service or profile section. It has no field structure like
// GUID's and is compared as bytes.
struct MAPIUID {
    BYTE ab[16];
};
using LPMAPIUID = MAPIUID*;

// Four flag bytes followed by the identifier bytes. Only one byte of ab is declared, so the real
// length is the cbEntryID passed alongside it; a 24-byte entry ID, for example, has 20 bytes of
// ab. sizeof(ENTRYID) never gives the size.
struct ENTRYID {
    BYTE abFlags[4];
    BYTE ab[MAPI_DIM];
};
using LPENTRYID = ENTRYID*;

// A counted byte run: cb bytes at lpb with no terminator. With cb of 0, no bytes are read from
// lpb.
struct SBinary {
    ULONG cb;
    LPBYTE lpb;
};
using LPSBinary = SBinary*;

// Each multi-valued array pairs a count with a pointer to cValues elements of one type; a
// multi-valued property stores one of these in its value union.
struct SShortArray {
    ULONG cValues;
    int16_t* lpi;
};
struct SLongArray {
    ULONG cValues;
    LONG* lpl;
};
struct SRealArray {
    ULONG cValues;
    float* lpflt;
};
struct SDoubleArray {
    ULONG cValues;
    double* lpdbl;
};
struct SCurrencyArray {
    ULONG cValues;
    CURRENCY* lpcur;
};
struct SAppTimeArray {
    ULONG cValues;
    double* lpat;
};
struct SDateTimeArray {
    ULONG cValues;
    FILETIME* lpft;
};
// Also used as ENTRYLIST, where each SBinary element is one whole entry ID.
struct SBinaryArray {
    ULONG cValues;
    SBinary* lpbin;
};
struct SLPSTRArray {
    ULONG cValues;
    LPSTR* lppszA;
};
struct SWStringArray {
    ULONG cValues;
    LPWSTR* lppszW;
};
struct SGuidArray {
    ULONG cValues;
    GUID* lpguid;
};
struct SLargeIntegerArray {
    ULONG cValues;
    LARGE_INTEGER* lpli;
};

// A list of entry identifiers (DeleteMessages, CopyMessages).
using ENTRYLIST = SBinaryArray;
using LPENTRYLIST = ENTRYLIST*;

// Holds one property value. The property type in the owning SPropValue's ulPropTag decides which
// member is meaningful. Members can share a C type (dbl and at are both double), so only the tag
// tells a PT_DOUBLE from a PT_APPTIME.
union _PV {
    int16_t i;         // PT_I2
    LONG l;            // PT_LONG
    // l and ul both serve PT_LONG, as signed and unsigned views of the same 32 bits.
    ULONG ul;          // PT_LONG
    float flt;         // PT_R4
    double dbl;        // PT_DOUBLE
    // PT_BOOLEAN is stored in 16 bits, not in the 32-bit BOOL.
    USHORT b;          // PT_BOOLEAN
    CURRENCY cur;      // PT_CURRENCY
    double at;         // PT_APPTIME
    FILETIME ft;       // PT_SYSTIME
    LPSTR lpszA;       // PT_STRING8
    SBinary bin;       // PT_BINARY
    LPWSTR lpszW;      // PT_UNICODE
    LPGUID lpguid;     // PT_CLSID
    LARGE_INTEGER li;  // PT_I8
    SShortArray MVi;
    SLongArray MVl;
    SRealArray MVflt;
    SDoubleArray MVdbl;
    SCurrencyArray MVcur;
    SAppTimeArray MVat;
    SDateTimeArray MVft;
    SBinaryArray MVbin;
    SLPSTRArray MVszA;
    SWStringArray MVszW;
    SGuidArray MVguid;
    SLargeIntegerArray MVli;
    // The code explaining why a requested property could not be returned, for example
    // MAPI_E_NOT_FOUND.
    SCODE err;  // PT_ERROR
    LONG x;     // PT_NULL, PT_OBJECT
};

// ulPropTag names the property together with its type. dwAlignPad carries no data; it keeps Value
// at offset 8, so doubles, 64-bit integers and pointers inside it are aligned as in the published
// layout.
struct SPropValue {
    ULONG ulPropTag;
    ULONG dwAlignPad;
    union _PV Value;
};
using LPSPropValue = SPropValue*;

// cValues tags follow the count even though only one is declared, so the structure is only as
// large as the memory behind it.
struct SPropTagArray {
    ULONG cValues;
    ULONG aulPropTag[MAPI_DIM];
};
using LPSPropTagArray = SPropTagArray*;

// Bytes for a tag array holding count tags: the offset of aulPropTag (4) plus 4 per tag. For
// example, 3 tags need 4 + 12 = 16 bytes, and 0 tags need 4, just the count.
inline constexpr size_t CbNewSPropTagArray(size_t count) {
    return offsetof(SPropTagArray, aulPropTag) + count * sizeof(ULONG);
}

// A tag array with room for a fixed number of tags, usable wherever an
// LPSPropTagArray is expected through Ptr().
template <size_t N>
struct SizedSPropTagArray {
    // Starts at N, so the array is ready once its N tags are filled in. Setting it lower makes
    // readers see only the first cValues tags.
    ULONG cValues = N;
    ULONG aulPropTag[N];
    // The reinterpretation works because this struct begins with the same two members as
    // SPropTagArray. The pointer is valid only while this object lives.
    LPSPropTagArray Ptr() { return reinterpret_cast<LPSPropTagArray>(this); }
};

// One property that SetProps or DeleteProps could not handle. ulIndex is its position in the input
// array, ulPropTag its tag and scode the reason.
struct SPropProblem {
    ULONG ulIndex;
    ULONG ulPropTag;
    SCODE scode;
};
// cProblem entries follow the count, however many are declared.
struct SPropProblemArray {
    ULONG cProblem;
    SPropProblem aProblem[MAPI_DIM];
};
using LPSPropProblemArray = SPropProblemArray*;

// One table row: cValues properties at lpProps, in the column order chosen with SetColumns.
// ulAdrEntryPad carries no data.
struct SRow {
    ULONG ulAdrEntryPad;
    ULONG cValues;
    LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
    ULONG cRows;
    SRow aRow[MAPI_DIM];
};
using LPSRowSet = SRowSet*;

// Bytes for a row set of rows rows. On a 64-bit build SRow is 16 bytes and aRow starts at offset
// 8, so 2 rows need 8 + 32 = 40 bytes. On a 32-bit build the same rows need 4 + 24 = 28.
inline constexpr size_t CbNewSRowSet(size_t rows) {
    return offsetof(SRowSet, aRow) + rows * sizeof(SRow);
}

// Names a named property. lpguid is its property set, for example PS_PUBLIC_STRINGS, and ulKind
// picks the name form: a number in Kind.lID or a UTF-16 string in Kind.lpwstrName.
struct MAPINAMEID {
    LPGUID lpguid;
    ULONG ulKind;  // MNID_ID or MNID_STRING
    union {
        LONG lID;
        LPWSTR lpwstrName;
    } Kind;
};
using LPMAPINAMEID = MAPINAMEID*;

// Extra error text from GetLastError. lpszError and lpszComponent must be cast back to LPWSTR
// before reading when MAPI_UNICODE was passed.
struct MAPIERROR {
    ULONG ulVersion;   // MAPI_ERROR_VERSION
    LPTSTR lpszError;  // UTF-16 when MAPI_UNICODE was asked for
    LPTSTR lpszComponent;
    ULONG ulLowLevelError;
    ULONG ulContext;
};
using LPMAPIERROR = MAPIERROR*;
inline constexpr ULONG MAPI_ERROR_VERSION = 0;

// The block passed by address to MAPIInitialize; ulFlags takes the MAPIInitialize flag bits.
struct MAPIINIT_0 {
    ULONG ulVersion;
    ULONG ulFlags;
};

// Restrictions and sort orders are not built by this program; they appear
// only in method signatures.
struct SRestriction;
using LPSRestriction = SRestriction*;
struct SSortOrderSet;
using LPSSortOrderSet = SSortOrderSet*;
// Like the two types above, ADRLIST is declared without a body, so only pointers to it can be
// passed and no list can be built from these declarations.
struct ADRLIST;
using LPADRLIST = ADRLIST*;

// Notifications
struct ERROR_NOTIFICATION {
    // Each entry ID in a notification is a count-and-pointer pair, the pointer leading to a
    // variable-length ENTRYID of that many bytes.
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    SCODE scode;
    ULONG ulFlags;
    LPMAPIERROR lpMAPIError;
};
struct NEWMAIL_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    // When this includes MAPI_UNICODE, lpszMessageClass points to UTF-16 text rather than 8-bit
    // text.
    ULONG ulFlags;
    LPTSTR lpszMessageClass;
    ULONG ulMessageFlags;
};
// Used for object events. The old ID pairs describe where a moved or copied object and its parent
// were before the change.
struct OBJECT_NOTIFICATION {
    ULONG cbEntryID;
    LPENTRYID lpEntryID;
    ULONG ulObjType;
    ULONG cbParentID;
    LPENTRYID lpParentID;
    ULONG cbOldID;
    LPENTRYID lpOldID;
    ULONG cbOldParentID;
    LPENTRYID lpOldParentID;
    LPSPropTagArray lpPropTagArray;
};
// Describes one change to a table. propIndex identifies the affected row, propPrior the row before
// it, and row carries the row's columns.
struct TABLE_NOTIFICATION {
    ULONG ulTableEvent;
    HRESULT hResult;
    SPropValue propIndex;
    SPropValue propPrior;
    SRow row;
    ULONG ulPad;
};
// ulEventType holds one fnev bit and selects info's member: err for critical errors, newmail for
// new mail, tab for table changes and obj for the object events. ulAlignPad keeps info at offset
// 8.
struct NOTIFICATION {
    ULONG ulEventType;
    ULONG ulAlignPad;
    union {
        ERROR_NOTIFICATION err;
        NEWMAIL_NOTIFICATION newmail;
        OBJECT_NOTIFICATION obj;
        TABLE_NOTIFICATION tab;
    } info;
};
using LPNOTIFICATION = NOTIFICATION*;

// Filled by IStream::Stat. cbSize is the stream length, type is STGTY_STREAM for a stream, and
// pwcsName stays unset when STATFLAG_NONAME is passed.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
