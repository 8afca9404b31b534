// Large binary values (formatted note text, attachment data) as stored in the
// PIM database: small values as they are, others zlib-compressed when that
// saves at least a tenth. A stored value that begins with the zlib header
// 0x78 0x9C is inflated on reading.
#pragma once

#include <QByteArray>

#include "Errors.h"

// A value that begins with the zlib header and does not inflate; the message
// is zlib's own.
class EZlibError : public EOrvaError {
public:
    using EOrvaError::EOrvaError;
};

// Values up to this size are never compressed.
inline constexpr int kBlobRawLimit = 200;
// Above this size a sample of kBlobSampleSize bytes is tried first; when it
// compresses to kBlobSampleLimit bytes or more the value is kept as it is.
inline constexpr int kBlobSampleFrom = 400000;
inline constexpr int kBlobSampleSize = 61440;
inline constexpr int kBlobSampleLimit = 55296;

// The form to store; an empty result is to be written as NULL. A value that
// would be stored as it is but begins with the zlib header is stored
// compressed instead, so that reading gives back exactly what was written.
QByteArray EncodeBlob(const QByteArray& data);
// The value a stored form stands for. EZlibError when the form begins with
// the zlib header and is not a complete zlib stream.
QByteArray DecodeBlob(const QByteArray& stored);

// True when the bytes begin with 0x78 0x9C.
bool HasZlibHeader(const QByteArray& data);
