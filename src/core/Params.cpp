#include "Params.h"

#include "DateTime.h"
#include "Hex.h"
#include "IniFile.h"
#include "ItemId.h"
#include "LngConst.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>

TParams Params;

namespace {
const char kOptions[] = "Options";
const char kSync[] = "Sync";

// Layout of an enciphered value: 12-byte nonce, cipher text, 16-byte tag.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

std::mutex gKeyLock;
QByteArray gIdentity;  // empty = read from the system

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

// 32-byte key: SHA-256 of a purpose label and the machine identity.
QByteArray MachineKey() {
    QByteArray identity;
    {
        std::lock_guard lock(gKeyLock);
        if (gIdentity.isEmpty()) gIdentity = SystemIdentity();
        identity = gIdentity;
    }
    QByteArray input = QByteArray("Orva-Outlook Sync settings\0", 27) + identity;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(input.constData(), size_t(input.size()), digest, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(len));
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

QStringList ReadList(const TIniFile& ini, const QString& section) {
    QStringList list;
    for (int n = 1;; ++n) {
        QString v = ini.ReadString(section, QString::number(n));
        if (v.isEmpty()) break;
        list << v;
    }
    return list;
}

void WriteList(TIniFile& ini, const QString& section, const QStringList& list, bool encipher) {
    ini.EraseSection(section);
    for (int i = 0; i < list.size() && i < kMaxMRU; ++i)
        ini.WriteString(section, QString::number(i + 1),
                        encipher ? EncipherText(list[i]) : list[i]);
}
}  // namespace

void SetMachineIdentity(const QByteArray& identity) {
    std::lock_guard lock(gKeyLock);
    gIdentity = identity;
}

QString EncipherText(const QString& text) {
    if (text.isEmpty()) return {};
    QByteArray plain = text.toUtf8();
    QByteArray key = MachineKey();
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, kNonceSize) != 1) return {};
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
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                            o + kNonceSize + plain.size()) != 1)
        return {};
    return BytesToHex(out);
}

QString DecipherText(const QString& hex) {
    QByteArray data = HexToBytes(hex);
    if (data.size() <= kNonceSize + kTagSize) return {};
    QByteArray key = MachineKey();
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
    int plainSize = int(data.size()) - kNonceSize - kTagSize;
    QByteArray plain(plainSize, '\0');
    CipherCtx c;
    int len = 0, fin = 0;
    std::vector<unsigned char> tag(d + kNonceSize + plainSize, d + data.size());
    if (!c.ctx ||
        EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), d) != 1 ||
        EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                          d + kNonceSize, plainSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) != 1)
        return {};
    return QString::fromUtf8(plain);
}

QString SettingsFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + "/.config";
    return base + '/' + kAppName + '/';
}

QString SettingsFileName() { return SettingsFolder() + kAppName + ".ini"; }

void LoadParams(const QString& fileName) {
    SeedRandom();
    WidenShortDateFormat();
    QString file = fileName;
    if (file.isEmpty()) {
        QDir().mkpath(SettingsFolder());
        file = SettingsFileName();
    }
    TIniFile ini(file);
    TParams p;
    p.LanguageFile = ini.ReadString(kOptions, "LanguageFile");
    p.DBType = ini.ReadInteger(kOptions, "DBType", 0);
    p.LocDBFile = ini.ReadString(kOptions, "LocDBFile");
    p.Server = ini.ReadString(kOptions, "Server");
    p.NetFile = ini.ReadString(kOptions, "NetFile");
    p.NetLogin = DecipherText(ini.ReadString(kOptions, "NetLogin"));
    p.NetPass = DecipherText(ini.ReadString(kOptions, "NetPass"));
    p.NetRememb = ini.ReadBool(kOptions, "NetRememb", false);
    p.OutlFileName = ini.ReadString(kOptions, "OutlFileName");

    p.Servers = ReadList(ini, "Servers");
    p.Files = ReadList(ini, "Files");
    for (const QString& v : ReadList(ini, "Logins")) p.Logins << DecipherText(v);
    p.OutlSyncFiles = ReadList(ini, "OutlSyncFiles");

    p.SyncItems = ini.ReadInteger(kOptions, "SyncItems", 29);
    p.DeleteItems = ini.ReadBool(kOptions, "DeleteItems", true);
    p.ConflictReplace = ini.ReadBool(kSync, "ConflictReplace", false);
    p.idCalendar = ini.ReadInteger(kSync, "idCalendar", 0);
    p.idList = ini.ReadInteger(kSync, "idList", 0);
    Params = p;
}

bool SaveParams(const QString& fileName) {
    QString file = fileName.isEmpty() ? SettingsFileName() : fileName;
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Start from the file as it is now, so keys of other versions stay.
    TIniFile ini(file);
    QString lng = CurrentLanguageFile();
    if (!lng.isEmpty()) Params.LanguageFile = QFileInfo(lng).fileName();
    ini.WriteString(kOptions, "LanguageFile", Params.LanguageFile);
    ini.WriteInteger(kOptions, "DBType", Params.DBType);
    ini.WriteString(kOptions, "LocDBFile", Params.LocDBFile);
    ini.WriteString(kOptions, "Server", Params.Server);
    ini.WriteString(kOptions, "NetFile", Params.NetFile);
    ini.WriteString(kOptions, "NetLogin", EncipherText(Params.NetLogin));
    ini.WriteString(kOptions, "NetPass", EncipherText(Params.NetPass));
    ini.WriteBool(kOptions, "NetRememb", Params.NetRememb);

    WriteList(ini, "Servers", Params.Servers, false);
    WriteList(ini, "Files", Params.Files, false);
    WriteList(ini, "Logins", Params.Logins, true);
    WriteList(ini, "OutlSyncFiles", Params.OutlSyncFiles, false);

    ini.WriteString(kOptions, "OutlFileName", Params.OutlFileName);
    ini.WriteInteger(kOptions, "SyncItems", Params.SyncItems);
    ini.WriteBool(kOptions, "DeleteItems", Params.DeleteItems);
    ini.WriteBool(kSync, "ConflictReplace", Params.ConflictReplace);
    ini.WriteInteger(kSync, "idCalendar", Params.idCalendar);
    ini.WriteInteger(kSync, "idList", Params.idList);
    return ini.SaveToFile(file);
}
