// The Extended-MAPI interfaces as C++ abstract classes. Every method keeps
// its published name, parameter list and vtable order, so code written
// against these classes calls MAPI exactly as it would call any other MAPI
// implementation. Reference counting follows COM: an object handed out
// through an out parameter carries one reference that the caller releases.
//
// Methods that take LPTSTR strings read them as UTF-16 when MAPI_UNICODE is
// among their flags (the pointer is then cast from a char16_t string), as
// 8-bit strings otherwise.
#pragma once

#include "mapi/MapiDefs.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiTags.h"

// STDMETHOD(name)(args) PURE expands to virtual HRESULT name(args) = 0, and STDMETHOD_ sets
// another return type. All three macros are undefined at the end of the file so they do not leak
// into files that include it.
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name
#define PURE = 0

// Declared ahead so each interface can name the others before their bodies appear; IMAPISession,
// for example, returns an IMsgStore. IProfSect, IProviderAdmin and IAddrBook get no bodies here,
// so only pointers to them can be passed on.
class IUnknown;
class IStream;
class IMAPITable;
class IMAPIAdviseSink;
class IMAPIProp;
class IMAPIContainer;
class IMAPIFolder;
class IMsgStore;
class IMessage;
class IAttach;
class IMAPISession;
class IProfAdmin;
class IMsgServiceAdmin;
class IMAPIProgress;
class IProfSect;
class IProviderAdmin;
class IAddrBook;

using LPUNKNOWN = IUnknown*;
using LPSTREAM = IStream*;
using LPMAPITABLE = IMAPITable*;
using LPMAPIADVISESINK = IMAPIAdviseSink*;
using LPMAPIPROP = IMAPIProp*;
using LPMAPICONTAINER = IMAPIContainer*;
using LPMAPIFOLDER = IMAPIFolder*;
using LPMDB = IMsgStore*;
using LPMESSAGE = IMessage*;
using LPATTACH = IAttach*;
using LPMAPISESSION = IMAPISession*;
using LPPROFADMIN = IProfAdmin*;
using LPSERVICEADMIN = IMsgServiceAdmin*;
using LPMAPIPROGRESS = IMAPIProgress*;
using LPPROFSECT = IProfSect*;
using LPPROVIDERADMIN = IProviderAdmin*;
using LPADRBOOK = IAddrBook*;

// Root of every interface, with no data members. Its three methods take the first vtable slots,
// and each derived class appends its own in declaration order. Reordering, inserting or removing a
// method anywhere therefore shifts the slots that callers built against the published order use.
// No virtual destructor is declared because it would add slots of its own.
class IUnknown {
public:
    // On success, writes to ppvObj a pointer that already carries one reference for the caller. An
    // unsupported riid yields E_NOINTERFACE, which equals MAPI_E_INTERFACE_NOT_SUPPORTED.
    STDMETHOD(QueryInterface)(REFIID riid, LPVOID* ppvObj) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    // Drops one reference; the count it returns is informational, and no decision should rest on
    // it.
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // Objects are destroyed through Release only.
    ~IUnknown() = default;
};

// Read and Write work from the current position and move it forward. pcbRead or pcbWritten report
// how many bytes actually moved, which for Read is fewer than cb at the end of the stream.
class ISequentialStream : public IUnknown {
public:
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};

// Adds positioning and sizing. Relative moves travel as the signed LARGE_INTEGER, while absolute
// positions and sizes use ULARGE_INTEGER.
class IStream : public ISequentialStream {
public:
    // dwOrigin is one of the STREAM_SEEK_ values. For example, dlibMove.QuadPart = -4 with
    // STREAM_SEEK_END goes four bytes before the end, and plibNewPosition, when given, receives
    // the resulting absolute offset.
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
    // Copies cb bytes from this stream's position to pstm's position; pcbRead and pcbWritten
    // report the counts actually read and written.
    STDMETHOD(CopyTo)
    (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
    STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
    // The callee fills pstatstg. Pass STATFLAG_NONAME unless the name is wanted.
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
    STDMETHOD(Clone)(IStream** ppstm) PURE;
};

class IMAPIAdviseSink : public IUnknown {
public:
    // Receives cNotif notifications in one array, and each element's ulEventType selects its union
    // member.
    STDMETHOD_(ULONG, OnNotify)(ULONG cNotif, LPNOTIFICATION lpNotifications) PURE;
};

class IMAPIProgress : public IUnknown {
public:
    // ulValue lies between the limits GetMin and GetMax report. ulCount and ulTotal give the item
    // number and the item total, for example 3 of 10.
    STDMETHOD(Progress)(ULONG ulValue, ULONG ulCount, ULONG ulTotal) PURE;
    STDMETHOD(GetFlags)(ULONG* lpulFlags) PURE;
    STDMETHOD(GetMax)(ULONG* lpulMax) PURE;
    STDMETHOD(GetMin)(ULONG* lpulMin) PURE;
    STDMETHOD(SetLimits)(ULONG* lpulMin, ULONG* lpulMax, ULONG* lpulFlags) PURE;
};

// Rows are read through a cursor. SetColumns picks the columns, SeekRow or a bookmark positions
// the cursor, and QueryRows returns rows from there, advancing past them unless TBL_NOADVANCE is
// given.
class IMAPITable : public IUnknown {
public:
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    STDMETHOD(Advise)(ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
    STDMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) PURE;
    // Each returned SRow carries the columns in the order listed here. TBL_BATCH lets the table
    // defer the work until rows are requested.
    STDMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) PURE;
    STDMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) PURE;
    // May return MAPI_W_APPROX_COUNT, a success code, when the count is only an estimate.
    STDMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) PURE;
    // Moves lRowCount rows from bkOrigin, and a negative count moves backwards. lplRowsSought
    // receives the rows actually moved, which is fewer when the table edge is reached; asking for
    // 5 from the second-to-last row, for example, moves 1.
    STDMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) PURE;
    // Positions at the fraction ulNumerator / ulDenominator of the table, for example 1 and 2 for
    // about halfway.
    STDMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) PURE;
    STDMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) PURE;
    STDMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) PURE;
    STDMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) PURE;
    // A bookmark made here stays allocated until FreeBookmark releases it; the three predefined
    // BOOKMARK_ values need no freeing.
    STDMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) PURE;
    STDMETHOD(FreeBookmark)(BOOKMARK bkPosition) PURE;
    STDMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
    STDMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) PURE;
    // Returns up to lRowCount rows from the cursor in a newly allocated SRowSet. Fewer rows, down
    // to cRows of 0 at the end of the table, is not an error.
    STDMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) PURE;
    STDMETHOD(Abort)() PURE;
    STDMETHOD(ExpandRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
     ULONG* lpulMoreRows) PURE;
    STDMETHOD(CollapseRow)
    (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) PURE;
    STDMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) PURE;
    STDMETHOD(GetCollapseState)
    (ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
     LPBYTE* lppbCollapseState) PURE;
    STDMETHOD(SetCollapseState)
    (ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState, BOOKMARK* lpbkLocation) PURE;
};

class IMAPIProp : public IUnknown {
public:
    // Describes a failure hResult from an earlier call on this object. MAPI_UNICODE in ulFlags
    // requests UTF-16 strings in the returned MAPIERROR.
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    // Commits changes made through SetProps, DeleteProps and opened properties. The KEEP_OPEN_
    // flags keep the object usable afterwards, and FORCE_SAVE writes over a conflicting change.
    STDMETHOD(SaveChanges)(ULONG ulFlags) PURE;
    // Returns one SPropValue per requested tag, in the order requested. A property that cannot be
    // returned comes back typed PT_ERROR, and the call returns MAPI_W_ERRORS_RETURNED rather than
    // failing.
    STDMETHOD(GetProps)
    (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
     LPSPropValue* lppPropArray) PURE;
    STDMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) PURE;
    // Opens a property through an interface such as IID_IStream, for values too large to read
    // through GetProps. MAPI_CREATE with MAPI_MODIFY creates the property when it is missing.
    STDMETHOD(OpenProperty)
    (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags,
     LPUNKNOWN* lppUnk) PURE;
    // The call can succeed while individual properties fail; those are listed in lppProblems by
    // their index in lpPropArray. The changes take effect only with SaveChanges.
    STDMETHOD(SetProps)
    (ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) PURE;
    STDMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) PURE;
    // Copies every property except the excluded interfaces and tags to lpDestObj, which must
    // implement lpInterface. CopyProps instead copies only the included tags.
    STDMETHOD(CopyTo)
    (ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
     LPSPropProblemArray* lppProblems) PURE;
    STDMETHOD(CopyProps)
    (LPSPropTagArray lpIncludeProps, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
     LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags, LPSPropProblemArray* lppProblems) PURE;
    STDMETHOD(GetNamesFromIDs)
    (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
     LPMAPINAMEID** lpppPropNames) PURE;
    // Maps named properties to property tags. With MAPI_CREATE, names not yet known get new
    // identifiers; otherwise they come back as PT_ERROR tags.
    STDMETHOD(GetIDsFromNames)
    (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags,
     LPSPropTagArray* lppPropTags) PURE;
};

// Adds to IMAPIProp a contents table of items and a hierarchy table of child containers, each read
// through IMAPITable.
class IMAPIContainer : public IMAPIProp {
public:
    STDMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // lpInterface may be null to get the object's default interface. lpulObjType receives one of
    // the MAPI_ object types, for example MAPI_MESSAGE, so the caller knows what lppUnk points to.
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(SetSearchCriteria)
    (LPSRestriction lpRestriction, LPENTRYLIST lpContainerList, ULONG ulSearchFlags) PURE;
    STDMETHOD(GetSearchCriteria)
    (ULONG ulFlags, LPSRestriction* lppRestriction, LPENTRYLIST* lppContainerList,
     ULONG* lpulSearchState) PURE;
};

class IMAPIFolder : public IMAPIContainer {
public:
    // With MAPI_ASSOCIATED, the message goes to the folder's associated contents instead of its
    // normal contents. It is kept only once its SaveChanges succeeds.
    STDMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, LPMESSAGE* lppMessage) PURE;
    // Copies each message named in lpMsgList to lpDestFolder; MESSAGE_MOVE removes them from this
    // folder instead of leaving them in place.
    STDMETHOD(CopyMessages)
    (LPENTRYLIST lpMsgList, LPCIID lpInterface, LPVOID lpDestFolder, ULONG_PTR ulUIParam,
     LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(DeleteMessages)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    // ulFolderType is FOLDER_GENERIC or FOLDER_SEARCH, and the name follows the MAPI_UNICODE rule
    // of ulFlags.
    STDMETHOD(CreateFolder)
    (ULONG ulFolderType, LPTSTR lpszFolderName, LPTSTR lpszFolderComment, LPCIID lpInterface,
     ULONG ulFlags, LPMAPIFOLDER* lppFolder) PURE;
    STDMETHOD(CopyFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, LPVOID lpDestFolder,
     LPTSTR lpszNewFolderName, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    // A folder that still holds messages or subfolders is deleted only with DEL_MESSAGES and
    // DEL_FOLDERS; otherwise the call fails with MAPI_E_HAS_MESSAGES or MAPI_E_HAS_FOLDERS.
    STDMETHOD(DeleteFolder)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress,
     ULONG ulFlags) PURE;
    STDMETHOD(SetReadFlags)
    (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(GetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags, ULONG* lpulMessageStatus) PURE;
    STDMETHOD(SetMessageStatus)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulNewStatus, ULONG ulNewStatusMask,
     ULONG* lpulOldStatus) PURE;
    STDMETHOD(SaveContentsSort)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
    // Removes the folder's messages and subfolders; DEL_ASSOCIATED also removes associated
    // messages.
    STDMETHOD(EmptyFolder)(ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
};

class IMsgStore : public IMAPIProp {
public:
    // A null entry ID subscribes to events for the whole store. lpulConnection receives the number
    // that Unadvise later takes.
    STDMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
    STDMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) PURE;
    // An entry ID of zero length opens the store's root folder.
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(SetReceiveFolder)
    (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(GetReceiveFolder)
    (LPTSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
     LPTSTR* lppszExplicitClass) PURE;
    STDMETHOD(GetReceiveFolderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(StoreLogoff)(ULONG* lpulFlags) PURE;
    STDMETHOD(AbortSubmit)(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags) PURE;
    STDMETHOD(GetOutgoingQueue)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(SetLockState)(LPMESSAGE lpMessage, ULONG ulLockState) PURE;
    STDMETHOD(FinishedMsg)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(NotifyNewMail)(LPNOTIFICATION lpNotification) PURE;
};

class IMessage : public IMAPIProp {
public:
    STDMETHOD(GetAttachmentTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(OpenAttach)
    (ULONG ulAttachmentNum, LPCIID lpInterface, ULONG ulFlags, LPATTACH* lppAttach) PURE;
    // Returns the new attachment's number in lpulAttachmentNum, which is the number OpenAttach and
    // DeleteAttach take. The attachment's SaveChanges must come before the message's for the
    // attachment to be kept.
    STDMETHOD(CreateAttach)
    (LPCIID lpInterface, ULONG ulFlags, ULONG* lpulAttachmentNum, LPATTACH* lppAttach) PURE;
    STDMETHOD(DeleteAttach)
    (ULONG ulAttachmentNum, ULONG_PTR ulUIParam, LPMAPIPROGRESS lpProgress, ULONG ulFlags) PURE;
    STDMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) PURE;
    STDMETHOD(SubmitMessage)(ULONG ulFlags) PURE;
    STDMETHOD(SetReadFlag)(ULONG ulFlags) PURE;
};

// An attachment adds nothing to IMAPIProp; its identifier is IID_IAttachment.
class IAttach : public IMAPIProp {};
using IAttachment = IAttach;

class IMAPISession : public IUnknown {
public:
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    // One row per message store in the profile; an entry ID read from a row is what OpenMsgStore
    // takes.
    STDMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    // MDB_WRITE in ulFlags asks for a store that accepts changes.
    STDMETHOD(OpenMsgStore)
    (ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
     LPMDB* lppMDB) PURE;
    STDMETHOD(OpenAddressBook)
    (ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) PURE;
    STDMETHOD(OpenProfileSection)
    (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) PURE;
    STDMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(OpenEntry)
    (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
     LPUNKNOWN* lppUnk) PURE;
    STDMETHOD(CompareEntryIDs)
    (ULONG cbEntryID1, LPENTRYID lpEntryID1, ULONG cbEntryID2, LPENTRYID lpEntryID2, ULONG ulFlags,
     ULONG* lpulResult) PURE;
    STDMETHOD(Advise)
    (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink,
     ULONG* lpulConnection) PURE;
    STDMETHOD(Unadvise)(ULONG ulConnection) PURE;
    STDMETHOD(MessageOptions)
    (ULONG_PTR ulUIParam, ULONG ulFlags, LPTSTR lpszAdrType, LPMESSAGE lpMessage) PURE;
    STDMETHOD(QueryDefaultMessageOpt)
    (LPTSTR lpszAdrType, ULONG ulFlags, ULONG* lpcValues, LPSPropValue* lppOptions) PURE;
    STDMETHOD(EnumAdrTypes)(ULONG ulFlags, ULONG* lpcAdrTypes, LPTSTR** lpppszAdrTypes) PURE;
    STDMETHOD(QueryIdentity)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
    // Ends the session; MAPI_LOGOFF_SHARED also ends the sessions sharing it, and ulReserved is 0.
    STDMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) PURE;
    STDMETHOD(SetDefaultStore)(ULONG ulFlags, ULONG cbEntryID, LPENTRYID lpEntryID) PURE;
    STDMETHOD(AdminServices)(ULONG ulFlags, LPSERVICEADMIN* lppServiceAdmin) PURE;
    STDMETHOD(ShowForm)
    (ULONG_PTR ulUIParam, LPMDB lpMsgStore, LPMAPIFOLDER lpParentFolder, LPCIID lpInterface,
     ULONG ulMessageToken, LPMESSAGE lpMessageSent, ULONG ulFlags, ULONG ulMessageStatus,
     ULONG ulMessageFlags, ULONG ulAccess, LPSTR lpszMessageClass) PURE;
    STDMETHOD(PrepareForm)(LPCIID lpInterface, LPMESSAGE lpMessage, ULONG* lpulMessageToken) PURE;
};

// Works on profiles by name. AdminServices opens an IMsgServiceAdmin for one profile's message
// services.
class IProfAdmin : public IUnknown {
public:
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    STDMETHOD(GetProfileTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(CreateProfile)
    (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
    STDMETHOD(DeleteProfile)(LPTSTR lpszProfileName, ULONG ulFlags) PURE;
    STDMETHOD(ChangeProfilePassword)
    (LPTSTR lpszProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewPassword, ULONG ulFlags) PURE;
    STDMETHOD(CopyProfile)
    (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName,
     ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
    STDMETHOD(RenameProfile)
    (LPTSTR lpszOldProfileName, LPTSTR lpszOldPassword, LPTSTR lpszNewProfileName,
     ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
    STDMETHOD(SetDefaultProfile)(LPTSTR lpszProfileName, ULONG ulFlags) PURE;
    STDMETHOD(AdminServices)
    (LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG_PTR ulUIParam, ULONG ulFlags,
     LPSERVICEADMIN* lppServiceAdmin) PURE;
};

// Services are addressed by the MAPIUID read from the service table. CreateMsgService adds a
// service by name, and ConfigureMsgService then sets its properties.
class IMsgServiceAdmin : public IUnknown {
public:
    STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
    STDMETHOD(GetMsgServiceTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
    STDMETHOD(CreateMsgService)
    (LPTSTR lpszService, LPTSTR lpszDisplayName, ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
    STDMETHOD(DeleteMsgService)(LPMAPIUID lpUID) PURE;
    STDMETHOD(CopyMsgService)
    (LPMAPIUID lpUID, LPTSTR lpszDisplayName, LPCIID lpInterfaceToCopy, LPCIID lpInterfaceDst,
     LPVOID lpObjectDst, ULONG_PTR ulUIParam, ULONG ulFlags) PURE;
    STDMETHOD(RenameMsgService)(LPMAPIUID lpUID, ULONG ulFlags, LPTSTR lpszDisplayName) PURE;
    STDMETHOD(ConfigureMsgService)
    (LPMAPIUID lpUID, ULONG_PTR ulUIParam, ULONG ulFlags, ULONG cValues, LPSPropValue lpProps) PURE;
    STDMETHOD(OpenProfileSection)
    (LPMAPIUID lpUID, LPCIID lpInterface, ULONG ulFlags, LPPROFSECT* lppProfSect) PURE;
    STDMETHOD(MsgServiceTransportOrder)(ULONG cUID, LPMAPIUID lpUIDList, ULONG ulFlags) PURE;
    STDMETHOD(AdminProviders)
    (LPMAPIUID lpUID, ULONG ulFlags, LPPROVIDERADMIN* lppProviderAdmin) PURE;
    STDMETHOD(SetPrimaryIdentity)(LPMAPIUID lpUID, ULONG ulFlags) PURE;
    STDMETHOD(GetProviderTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
};

#undef STDMETHOD
#undef STDMETHOD_
#undef PURE
