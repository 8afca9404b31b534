/*
 * Loads and saves the process-wide Params through an INI settings file and enciphers its secret
 * values with AES-256-GCM. Secrets go under a per-user 32-byte key kept in a private file, which
 * EncipherKey creates on first need. Deciphering tries that key first, then a key file found
 * exposed, then a key derived from the machine identity. A hit on either older key makes
 * LoadParams rewrite the secrets at once. SaveParams writes whatever Params holds, so it keeps the
 * file's values only after LoadParams has filled Params.
 */
#include "Params.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <mutex>

#include "DateTime.h"
#include "Errors.h"
#include "Hex.h"
#include "IniFile.h"
#include "ItemId.h"
#include "LngConst.h"
#include "PrivateFiles.h"

// Filled by LoadParams and written by SaveParams; gKeyLock does not guard it.
TParams Params;

namespace {
const char kOptions[] = "Options";
const char kSync[] = "Sync";

// Layout of an enciphered value: 12-byte nonce, cipher text, 16-byte tag.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;  // AES-256

std::mutex gKeyLock;   // guards everything below
QByteArray gIdentity;  // empty = read from the system
QString gKeyFolder;    // empty = the user's data folder
// The key file as read for the current key folder.
struct TUserKeys {
    // Set once the key file has been read, whether or not it held a key, so the file is read again
    // only after SetKeyFolder or EncipherKey resets gKeys.
    bool Read = false;
    QByteArray Key;      // owner-only; empty until there is one
    QByteArray Retired;  // found exposed: deciphers, never enciphers
};
TUserKeys gKeys;

// The first non-empty machine-id file wins, and the host name is the last resort. Trimming keeps a
// trailing newline from changing the key.
QByteArray SystemIdentity() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray id = f.readAll().trimmed();
            if (!id.isEmpty()) return id;
        }
    }
    return QSysInfo::machineHostName().toUtf8();
}

// The key of older versions: SHA-256 of a purpose label and the machine
// identity. Used only to decipher.
QByteArray MachineKey() {
    QByteArray identity;
    {
        std::lock_guard lock(gKeyLock);
        if (gIdentity.isEmpty()) gIdentity = SystemIdentity();
        identity = gIdentity;
    }
    // The explicit length 27 includes the label's terminating zero byte in the hashed input.
    // Changing the label, the length or the identity makes values enciphered under this key
    // undecipherable.
    QByteArray input = QByteArray("Orva-Outlook Sync settings\0", 27) + identity;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(input.constData(), size_t(input.size()), digest, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

// The caller holds gKeyLock. The default ends with '/', and SetKeyFolder adds one to a set folder,
// so KeyFileNameLocked can append the file name directly.
QString KeyFolderLocked() {
    if (!gKeyFolder.isEmpty()) return gKeyFolder;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
    return base + '/' + kAppName + '/';
}

QString KeyFileNameLocked() {
    return KeyFolderLocked() + "settings.key";
}

// The caller holds gKeyLock. A file of any length other than 32 bytes leaves both keys empty. A
// 32-byte file goes to Key only when ReadPrivateFile reports it private, else to Retired.
const TUserKeys& ReadKeysLocked() {
    if (!gKeys.Read) {
        QByteArray data;
        TPrivateState state = ReadPrivateFile(KeyFileNameLocked(), data);
        if (data.size() == kKeySize) (state == psPrivate ? gKeys.Key : gKeys.Retired) = data;
        gKeys.Read = true;
    }
    return gKeys;
}

// The key to encipher with, made on first need.
QByteArray EncipherKey() {
    std::lock_guard lock(gKeyLock);
    // A key already on file is returned at once; only a missing key goes on to make one.
    if (!ReadKeysLocked().Key.isEmpty()) return gKeys.Key;
    const QString folder = KeyFolderLocked(), file = KeyFileNameLocked();
    if (!MakePrivateFolder(folder))
        throw EOrvaError(QString("The folder %1 for the settings key cannot be made private "
                                 "(mode 0700, owned by you)")
                             .arg(folder));
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeySize) != 1)
        throw EOrvaError("No random numbers for the settings key");
    // A new key never replaces a good one that another instance has just
    // made; an exposed or broken one is replaced.
    if (!WritePrivateFile(file, key, false)) {
        // Writing without replace failed, because the file exists or cannot be written. Dropping
        // the cache and rereading picks up a private key another instance made meanwhile.
        gKeys = {};
        if (!ReadKeysLocked().Key.isEmpty()) return gKeys.Key;
        // An existing file is replaced only here, when it held no private 32-byte key.
        if (!WritePrivateFile(file, key, true))
            throw EOrvaError(QString("The settings key cannot be written to %1").arg(file));
        // Retired was filled by the reread just above, so this warns only when an exposed key was
        // replaced.
        if (!gKeys.Retired.isEmpty())
            qWarning("Others could read the settings key %s; it was replaced", qPrintable(file));
    }
    // Cached after either write path, so later calls in this process reuse the key without reading
    // the file.
    gKeys.Key = key;
    return key;
}

// Frees the OpenSSL context on every way out, including DecipherWith's early false returns and
// EncipherText's throw. ctx is null when allocation fails, which both users check.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

bool DecipherWith(const QByteArray& key, const QByteArray& data, QString& text) {
    // Needs at least one byte of cipher text. EncipherText turns empty text into an empty value,
    // so a 28-byte value is rejected. An empty key, with no key on file, fails here too.
    if (key.size() != kKeySize || data.size() <= kNonceSize + kTagSize) return false;
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
    int plainSize = int(data.size()) - kNonceSize - kTagSize;
    QByteArray plain(plainSize, '\0');
    CipherCtx c;
    int len = 0, fin = 0;
    // The tag is the last 16 bytes and must be set before EVP_DecryptFinal_ex. That call fails on
    // a wrong key or any changed byte, which is how each fallback key is rejected.
    std::vector<unsigned char> tag(d + kNonceSize + plainSize, d + data.size());
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), d) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          d + kNonceSize, plainSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) != 1)
        return false;
    text = QString::fromUtf8(plain);
    return true;
}

// Deciphers under the user's key, else under an older one (an exposed key
// file, the machine key), setting `older`.
QString Decipher(const QString& hex, bool& older) {
    QByteArray data = HexToBytes(hex);
    if (data.size() <= kNonceSize + kTagSize) return {};
    // Copied under the lock so the cipher work runs without holding gKeyLock. MachineKey takes the
    // lock itself, and std::mutex cannot be locked twice by one thread.
    TUserKeys keys;
    {
        std::lock_guard lock(gKeyLock);
        keys = ReadKeysLocked();
    }
    QString text;
    if (DecipherWith(keys.Key, data, text)) return text;
    // older is only ever set, never cleared, so across several calls it tells whether any value
    // needed an older key.
    if (DecipherWith(keys.Retired, data, text) || DecipherWith(MachineKey(), data, text)) {
        older = true;
        return text;
    }
    return {};
}

// Reads keys "1", "2" and so on until the first empty value, so a gap in the numbering ends the
// list there.
QStringList ReadList(const TIniFile& ini, const QString& section) {
    QStringList list;
    for (int n = 1;; ++n) {
        QString v = ini.ReadString(section, QString::number(n));
        if (v.isEmpty()) break;
        list << v;
    }
    return list;
}

// Erasing the section first removes entries beyond the new list's length. At most kMaxMRU entries
// are written, numbered from 1 to match ReadList.
void WriteList(TIniFile& ini, const QString& section, const QStringList& list, bool encipher) {
    ini.EraseSection(section);
    for (int i = 0; i < list.size() && i < kMaxMRU; ++i)
        ini.WriteString(section, QString::number(i + 1),
                        encipher ? EncipherText(list[i]) : list[i]);
}

// The enciphered values; raises EOrvaError when there is no key to write them.
void WriteSecrets(TIniFile& ini, const TParams& p) {
    // Empty values stay empty, since EncipherText returns empty for empty text without asking for
    // a key.
    ini.WriteString(kOptions, "NetLogin", EncipherText(p.NetLogin));
    ini.WriteString(kOptions, "NetPass", EncipherText(p.NetPass));
    WriteList(ini, "Logins", p.Logins, true);
}
}  // namespace

// An empty identity makes MachineKey read the system's identity again on next use.
void SetMachineIdentity(const QByteArray& identity) {
    std::lock_guard lock(gKeyLock);
    gIdentity = identity;
}

// Clears the cached key file so the next use reads the new folder's file; for example, "/tmp/k"
// becomes "/tmp/k/".
void SetKeyFolder(const QString& folder) {
    std::lock_guard lock(gKeyLock);
    gKeyFolder = folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
    gKeys = {};
}

QString KeyFolder() {
    std::lock_guard lock(gKeyLock);
    return KeyFolderLocked();
}

QString KeyFileName() {
    std::lock_guard lock(gKeyLock);
    return KeyFileNameLocked();
}

// Output is nonce, then cipher text as long as the UTF-8 text, then tag. For example, 5 bytes of
// text give 12 + 5 + 16 = 33 bytes, which is 66 hex digits. Each call draws a new random nonce, so
// the same text enciphers differently every time.
QString EncipherText(const QString& text) {
    if (text.isEmpty()) return {};
    QByteArray plain = text.toUtf8();
    QByteArray key = EncipherKey();
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, kNonceSize) != 1) throw EOrvaError("No random numbers for a nonce");
    QByteArray out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    memcpy(o, nonce, kNonceSize);
    CipherCtx c;
    int len = 0, fin = 0;
    if (!c.ctx ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nonce) != 1 ||
        EVP_EncryptUpdate(c.ctx, o + kNonceSize, &len,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, o + kNonceSize + len, &fin) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, o + kNonceSize + plain.size()) !=
            1)
        throw EOrvaError("The settings cipher failed");
    return BytesToHex(out);
}

// Discards whether an older key was used; only LoadParams acts on that.
QString DecipherText(const QString& hex) {
    bool older = false;
    return Decipher(hex, older);
}

// Falls back to ~/.config when Qt reports no config location.
QString SettingsFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return base + '/' + kAppName + '/';
}

QString SettingsFileName() {
    return SettingsFolder() + kAppName + ".ini";
}

// Reads into a local TParams and assigns Params once, so Params never holds half-read settings. A
// missing key takes the default passed to the read call.
void LoadParams(const QString& fileName) {
    SeedRandom();
    WidenShortDateFormat();
    QString file = fileName;
    if (file.isEmpty()) {
        // Only the default folder is made private here, and the result is ignored; SaveParams
        // checks it again.
        MakePrivateFolder(SettingsFolder());
        file = SettingsFileName();
    }
    TIniFile ini(file);
    bool older = false;
    // Every secret goes through this lambda, so one flag collects whether any of them came from an
    // older key.
    auto decipher = [&](const QString& hex) { return Decipher(hex, older); };
    TParams p;
    p.LanguageFile = ini.ReadString(kOptions, "LanguageFile");
    p.DBType = ini.ReadInteger(kOptions, "DBType", 0);
    p.LocDBFile = ini.ReadString(kOptions, "LocDBFile");
    p.Server = ini.ReadString(kOptions, "Server");
    p.NetFile = ini.ReadString(kOptions, "NetFile");
    p.NetLogin = decipher(ini.ReadString(kOptions, "NetLogin"));
    p.NetPass = decipher(ini.ReadString(kOptions, "NetPass"));
    p.NetRememb = ini.ReadBool(kOptions, "NetRememb", false);
    p.OutlFileName = ini.ReadString(kOptions, "OutlFileName");

    p.Servers = ReadList(ini, "Servers");
    p.Files = ReadList(ini, "Files");
    for (const QString& v : ReadList(ini, "Logins")) p.Logins << decipher(v);
    p.OutlSyncFiles = ReadList(ini, "OutlSyncFiles");

    // The default 29 sets bits 0, 2, 3 and 4.
    p.SyncItems = ini.ReadInteger(kOptions, "SyncItems", 29);
    p.DeleteItems = ini.ReadBool(kOptions, "DeleteItems", true);
    p.ConflictReplace = ini.ReadBool(kSync, "ConflictReplace", false);
    p.idCalendar = ini.ReadInteger(kSync, "idCalendar", 0);
    p.idList = ini.ReadInteger(kSync, "idList", 0);
    Params = p;

    // An older key is readable by others (the machine's by every local user):
    // its values go under the user's key now, not only at the end.
    if (older) {
        // The file is saved only when every secret could be enciphered. On EOrvaError the file on
        // disk is left unchanged.
        try {
            WriteSecrets(ini, p);
            ini.SaveToFile(file);
        } catch (const EOrvaError&) {
            // The next save writes them or says why it cannot.
        }
    }
}

// Returns false at the first failing step: folder, secrets or the final write. Nothing is saved
// before the final write.
bool SaveParams(const QString& fileName, QString* error) {
    const QString file = fileName.isEmpty() ? SettingsFileName() : fileName;
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // The settings folder is made private; a file named by the caller keeps
    // the folder it is in as it is.
    if (fileName.isEmpty() ? !MakePrivateFolder(SettingsFolder())
                           : !QDir().mkpath(QFileInfo(file).absolutePath()))
        return fail(QString("The settings folder %1 cannot be made private (mode 0700, owned "
                            "by you)")
                        .arg(QFileInfo(file).absolutePath()));
    // Start from the file as it is now, so keys of other versions stay.
    TIniFile ini(file);
    QString lng = CurrentLanguageFile();
    // The current language wins over the stored setting and is kept as a bare file name, the form
    // LoadLanguages looks up in its folders.
    if (!lng.isEmpty()) Params.LanguageFile = QFileInfo(lng).fileName();
    ini.WriteString(kOptions, "LanguageFile", Params.LanguageFile);
    ini.WriteInteger(kOptions, "DBType", Params.DBType);
    ini.WriteString(kOptions, "LocDBFile", Params.LocDBFile);
    ini.WriteString(kOptions, "Server", Params.Server);
    ini.WriteString(kOptions, "NetFile", Params.NetFile);
    try {
        // Secrets are enciphered before anything is saved, so a key failure leaves the file on
        // disk as it was.
        WriteSecrets(ini, Params);
    } catch (const EOrvaError& e) {
        return fail(e.Message());
    }
    ini.WriteBool(kOptions, "NetRememb", Params.NetRememb);

    WriteList(ini, "Servers", Params.Servers, false);
    WriteList(ini, "Files", Params.Files, false);
    WriteList(ini, "OutlSyncFiles", Params.OutlSyncFiles, false);

    ini.WriteString(kOptions, "OutlFileName", Params.OutlFileName);
    ini.WriteInteger(kOptions, "SyncItems", Params.SyncItems);
    ini.WriteBool(kOptions, "DeleteItems", Params.DeleteItems);
    ini.WriteBool(kSync, "ConflictReplace", Params.ConflictReplace);
    ini.WriteInteger(kSync, "idCalendar", Params.idCalendar);
    ini.WriteInteger(kSync, "idList", Params.idList);
    if (!ini.SaveToFile(file)) return fail(QString("cannot write %1").arg(file));
    return true;
}
