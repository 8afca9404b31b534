/*
 * Turns a failing MAPI result into an EMAPIError whose message comes from the object itself when
 * it can give one, through GetLastError on the first of several MAPI interfaces it answers to, and
 * otherwise from fixed words for common failures plus the code in hexadecimal.
 */
#include "MAPIError.h"

#include "MAPILoader.h"
#include "MAPIMemory.h"
#include "mapi/MapiPtr.h"

namespace {

// Asks the object's MAPI interface for its text about `result`.
template <class T>
bool TryLastError(IUnknown* object, REFIID iid, HRESULT result, QString& text) {
    // A null result means the object lacks this interface, and the caller goes on to the next one.
    TMapiPtr<T> typed = QueryInterfaceAs<T>(object, iid);
    if (!typed) return false;
    TMAPIBuffer<MAPIERROR> error;
    if (SUCCEEDED(typed->GetLastError(result, MAPI_UNICODE, error.Put())) && error &&
        error->lpszError)
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(error->lpszError));
    // True once the object has the interface, even when GetLastError fails or gives no text; that
    // ends the chain and the fixed words are used.
    return true;
}

// The failures that MAPI calls return without a text of their own, in
// words; null for the rest (MAPI_E_CALL_FAILED says no more than the code).
const char* FailureWords(HRESULT result) {
    switch (result) {
        case MAPI_E_NOT_ENOUGH_MEMORY:
            return "there is not enough memory";
        case MAPI_E_INVALID_PARAMETER:
            return "a value passed to it is not valid";
        case MAPI_E_INTERFACE_NOT_SUPPORTED:
            return "the object does not offer what was asked of it";
        case MAPI_E_NO_ACCESS:
            return "access is denied";
        case MAPI_E_NO_SUPPORT:
            return "the operation is not supported";
        case MAPI_E_NOT_FOUND:
            return "what it looked for was not found";
        case MAPI_E_LOGON_FAILED:
            return "the MAPI profile could not be logged on to";
        case MAPI_E_BUSY:
            return "the object is in use";
        case MAPI_E_CORRUPT_DATA:
            return "the data is damaged";
        case MAPI_E_DISK_ERROR:
            return "reading or writing the disk failed";
        case MAPI_E_NOT_ENOUGH_DISK:
            return "the disk is full";
        case MAPI_E_NOT_INITIALIZED:
            return "MAPI is not started";
        case MAPI_E_END_OF_SESSION:
            return "the MAPI session has ended";
        case MAPI_E_INVALID_ENTRYID:
            return "the entry identifier is not valid";
        case MAPI_E_UNCONFIGURED:
            return "the message service is not configured";
        case MAPI_E_USER_CANCEL:
            return "it was cancelled";
        default:
            return nullptr;
    }
}

}  // namespace

QString MAPIErrorMessage(HRESULT result, IUnknown* object) {
    QString text;
    // Without an object only the fixed words and the code can make the message.
    if (object) {
        // The first interface the object answers to gives the text.
        TryLastError<IMAPISession>(object, IID_IMAPISession, result, text) ||
            TryLastError<IProfAdmin>(object, IID_IProfAdmin, result, text) ||
            TryLastError<IMsgServiceAdmin>(object, IID_IMsgServiceAdmin, result, text) ||
            TryLastError<IMsgStore>(object, IID_IMsgStore, result, text) ||
            TryLastError<IMAPIFolder>(object, IID_IMAPIFolder, result, text) ||
            TryLastError<IMessage>(object, IID_IMessage, result, text) ||
            TryLastError<IMAPITable>(object, IID_IMAPITable, result, text);
    }
    if (!text.isEmpty()) return text;
    // Eight lower-case hexadecimal digits with leading zeros: 0x8004010F gives 8004010f.
    const QString code =
        QStringLiteral("%1").arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0'));
    const char* words = FailureWords(result);
    if (!words) return QStringLiteral("The MAPI call failed (error %1).").arg(code);
    return QStringLiteral("The MAPI call failed: %1 (error %2).").arg(QLatin1String(words), code);
}

void CheckMAPIError(HRESULT result, IUnknown* object) {
    // HRESULT is signed, so any value with the sign bit set is below zero and raises, while
    // warnings pass.
    if (result >= 0) return;
    throw EMAPIError(MAPIErrorMessage(result, object));
}
