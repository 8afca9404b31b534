// The one error check every MAPI call passes through.
#pragma once

#include "Errors.h"
#include "mapi/MapiInterfaces.h"

// Every failing MAPI call becomes this error; its message is the only
// information kept.
class EMAPIError : public EOrvaError {
public:
    using EOrvaError::EOrvaError;
};

// Returns at once for success and warnings (sign bit clear). A failure
// raises EMAPIError with the message "Mapi Error: <8 lower-case hex
// digits>.\r\n" followed by the object's own error text and CR LF, when
// `object` is given and can tell one.
void CheckMAPIError(HRESULT result, IUnknown* object = nullptr);

// The message CheckMAPIError raises for a failure.
QString MAPIErrorMessage(HRESULT result, IUnknown* object);
