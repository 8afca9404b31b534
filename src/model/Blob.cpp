/*
 * Packs blobs for storage, deciding per blob whether to zlib-compress it, and unpacks them again.
 * The two bytes 0x78 0x9C mark a packed blob: DecodeBlob inflates anything that starts with them
 * and returns anything else unchanged. For that reason EncodeBlob always compresses data that
 * itself begins with those bytes, so it cannot be taken for packed data on the way back.
 */
#include "Blob.h"

#include <zlib.h>

namespace {
QByteArray Compress(const char* data, qsizetype size) {
    // compressBound gives the worst-case size; the buffer is trimmed to the real size after
    // compress2.
    uLongf bound = compressBound(uLong(size));
    QByteArray out(qsizetype(bound), Qt::Uninitialized);
    const int rc =
        compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
                  reinterpret_cast<const Bytef*>(data), uLong(size), Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) throw EZlibError(QString::fromLatin1(zError(rc)));
    out.truncate(qsizetype(bound));
    return out;
}
}  // namespace

bool HasZlibHeader(const QByteArray& data) {
    return data.size() >= 2 && uchar(data[0]) == 0x78 && uchar(data[1]) == 0x9C;
}

QByteArray EncodeBlob(const QByteArray& data) {
    if (data.isEmpty()) return QByteArray();
    const bool ambiguous = HasZlibHeader(data);
    // Small data is stored raw unless it starts with the header bytes.
    if (data.size() <= kBlobRawLimit && !ambiguous) return data;
    if (data.size() > kBlobRawLimit && data.size() > kBlobSampleFrom && !ambiguous) {
        // Already compressed data (pictures, archives) is not worth a full pass.
        if (Compress(data.constData(), kBlobSampleSize).size() >= kBlobSampleLimit) return data;
    }
    QByteArray packed = Compress(data.constData(), data.size());
    // Packed data is kept only when it saves more than 10%: for 1000 bytes the result must be
    // under 900.
    if (ambiguous || double(packed.size()) < 0.9 * double(data.size())) return packed;
    return data;
}

QByteArray DecodeBlob(const QByteArray& stored) {
    if (!HasZlibHeader(stored)) return stored;
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) throw EZlibError(QString::fromLatin1(zError(rc)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.constData()));
    zs.avail_in = uInt(stored.size());
    QByteArray out;
    // Output is gathered in 64 KiB pieces until the stream ends.
    char buffer[65536];
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Input that ends early reports Z_BUF_ERROR: a truncated stream.
            const QString message =
                zs.msg ? QString::fromLatin1(zs.msg)
                       : QString::fromLatin1(zError(rc == Z_BUF_ERROR ? Z_DATA_ERROR : rc));
            inflateEnd(&zs);
            throw EZlibError(message);
        }
        out.append(buffer, qsizetype(sizeof buffer - zs.avail_out));
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}
