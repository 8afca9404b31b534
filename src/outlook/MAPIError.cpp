#include "MAPIError.h"

#include "MAPILoader.h"
#include "mapi/MapiPtr.h"

namespace {

// Asks the object's MAPI interface for its text about `result`.
template <class T>
bool TryLastError(IUnknown* object, REFIID iid, HRESULT result, QString& text) {
    TMapiPtr<T> typed = QueryInterfaceAs<T>(object, iid);
    if (!typed) return false;
    LPMAPIERROR error = nullptr;
    if (SUCCEEDED(typed->GetLastError(result, MAPI_UNICODE, &error)) && error) {
        if (error->lpszError)
            text = QString::fromUtf16(reinterpret_cast<const char16_t*>(error->lpszError));
        if (pMAPIFreeBuffer) pMAPIFreeBuffer(error);
    }
    return true;
}

}  // namespace

QString MAPIErrorMessage(HRESULT result, IUnknown* object) {
    QString text;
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
    QString message = QStringLiteral("Mapi Error: %1.\r\n")
                          .arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0'));
    if (!text.isEmpty()) message += text + QStringLiteral("\r\n");
    return message;
}

void CheckMAPIError(HRESULT result, IUnknown* object) {
    if (result >= 0) return;
    throw EMAPIError(MAPIErrorMessage(result, object));
}
