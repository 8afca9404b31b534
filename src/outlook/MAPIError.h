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
// raises EMAPIError with the object's own text about it ("The personal
// folders file ... is in use by another program."), when `object` is given
// and can tell one; otherwise with the failure in words and its code as
// the detail ("The MAPI call failed: access is denied (error 80070005).").
void CheckMAPIError(HRESULT result, IUnknown* object = nullptr);

// The message CheckMAPIError raises for a failure.
QString MAPIErrorMessage(HRESULT result, IUnknown* object);
