/*
 * Sets up a temporary .pst for one test, opened through MAPI, and provides helpers that create,
 * read, change and delete folders and messages of any store by entry identifier. The constructor's
 * order matters: the temporary folder must exist and XDG_CONFIG_HOME must point to it before MAPI
 * starts, and only then is the store opened. Every helper checks its MAPI calls with
 * CheckMAPIError. Buffers from MAPIAllocateBuffer are held in TMAPIBuffer so they are freed when a
 * helper returns or throws. ReadMessage falls back to a property stream for values too large for
 * GetProps.
 */
#include "TestPst.h"

#include <QFile>
#include <algorithm>

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPISession.h"
#include "MAPITables.h"
#include "PropReaders.h"
#include "mapi/MapiPtr.h"

TTestPst::TTestPst(const QString& copyOf, const QString& fileName) {
    // Without the temporary folder neither the profile nor the file has a place, so construction
    // stops at once.
    if (!FDir.isValid()) throw EOrvaError("no temporary folder for the test's .pst");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FDir.path()));
    // MAPI may start only after XDG_CONFIG_HOME is set; starting it earlier would put the profile
    // file outside the temporary folder.
    FMAPI.emplace();  // once the profile file's folder is set
    FPath = NewFile(fileName, copyOf);
    FStore = std::make_unique<TMsgStore>(MAPISession(), FPath, true, QByteArray(), false);
}

TTestPst::~TTestPst() = default;

std::unique_ptr<TMsgStore> TTestPst::OpenFile(const QString& fileName, const QString& copyOf) {
    return std::make_unique<TMsgStore>(MAPISession(), NewFile(fileName, copyOf), true, QByteArray(),
                                       false);
}

// Without `copyOf` only the path is returned and the provider creates the file when the store
// opens it. A copy is taken from ORVA_TESTDATA_DIR/pst and fails with an exception if that file
// cannot be copied.
QString TTestPst::NewFile(const QString& fileName, const QString& copyOf) {
    const QString path = FDir.filePath(fileName);
    if (copyOf.isEmpty()) return path;  // the provider makes it
    const QString source = qEnvironmentVariable("ORVA_TESTDATA_DIR") + "/pst/" + copyOf;
    if (!QFile::copy(source, path)) throw EOrvaError("cannot copy " + source);
    // Owner read and write permissions let the provider open the copy for writing, even when the
    // test data file is read-only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

namespace {

TMapiPtr<IMessage> OpenMessage(IMsgStore* store, const QByteArray& id) {
    TMapiPtr<IMessage> message;
    ULONG type = 0;
    // The local copy gives OpenEntry a non-const pointer without touching the caller's array.
    QByteArray copy = id;
    CheckMAPIError(
        store->OpenEntry(static_cast<ULONG>(copy.size()), reinterpret_cast<LPENTRYID>(copy.data()),
                         &IID_IMessage, MAPI_BEST_ACCESS, &type, message.PutAs<IUnknown>()),
        store);
    return message;
}

}  // namespace

void SetTestProps(IMAPIProp* object, const TTestProps& props) {
    if (props.empty()) return;
    void* block = nullptr;
    // One SPropValue per map entry. MakeMAPIValue chains the strings and binaries to this block,
    // so TMAPIBuffer frees everything together.
    pMAPIAllocateBuffer(static_cast<ULONG>(props.size() * sizeof(SPropValue)), &block);
    TMAPIBuffer<SPropValue> values(static_cast<LPSPropValue>(block));
    ULONG count = 0;
    // Each tag comes from `props` itself, so MakeMAPIValue always finds it and produces no
    // absent-property error value.
    for (const auto& [tag, value] : props) MakeMAPIValue(props, tag, values.Get()[count++], block);
    TMAPIBuffer<SPropProblemArray> problems;
    // Only the call's result is checked; problems reported per property in `problems` are not
    // examined.
    CheckMAPIError(object->SetProps(count, values.Get(), problems.Put()), object);
}

QByteArray EntryIDOf(IMAPIProp* object) {
    SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(object->GetProps(tags.Ptr(), 0, &count, values.Put()), object);
    // Only the first returned value is read; if the entry identifier is missing, TestValueOf
    // yields an empty QByteArray.
    return TestValueOf(values.Get()[0]).Binary;
}

QByteArray AddFolder(IMAPIFolder* parent, const QString& name, const TTestProps& props) {
    // The name is passed as UTF-16 together with MAPI_UNICODE and is cast to LPTSTR as
    // CreateFolder's signature requires.
    std::u16string wide = name.toStdU16String();
    TMapiPtr<IMAPIFolder> folder;
    CheckMAPIError(parent->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(wide.data()),
                                        nullptr, nullptr, MAPI_UNICODE, folder.Put()),
                   parent);
    SetTestProps(folder.Get(), props);
    return EntryIDOf(folder.Get());
}

QByteArray AddMessage(IMAPIFolder* folder, const TTestProps& props) {
    TMapiPtr<IMessage> message;
    CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
    SetTestProps(message.Get(), props);
    // KEEP_OPEN_READWRITE keeps the message usable after saving, so EntryIDOf can read its
    // identifier next.
    CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());
    return EntryIDOf(message.Get());
}

TTestProps ReadMessage(IMsgStore* store, const QByteArray& id, const QList<ULONG>& tags) {
    TMapiPtr<IMessage> message = OpenMessage(store, id);
    void* block = nullptr;
    // At least one slot is allocated, so an empty tag list still gives a valid array with cValues
    // 0.
    pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(std::max<qsizetype>(tags.size(), 1))),
                        &block);
    TMAPIBuffer<SPropTagArray> tagArray(static_cast<LPSPropTagArray>(block));
    tagArray->cValues = static_cast<ULONG>(tags.size());
    std::copy(tags.begin(), tags.end(), tagArray->aulPropTag);
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tagArray.Get(), 0, &count, values.Put()), message.Get());
    TTestProps props;
    for (ULONG i = 0; i < count; ++i) {
        const SPropValue& value = values.Get()[i];
        // Values come back in the order of the requested tags, so the requested tag, not the
        // returned PT_ERROR one, serves as the key.
        const ULONG tag = tags[i];
        if (PROP_TYPE(value.ulPropTag) != PT_ERROR) {
            props[tag] = TestValueOf(value);
        } else if (value.Value.err == MAPI_E_NOT_ENOUGH_MEMORY) {
            QByteArray bytes;
            ReadPropStream(message.Get(), tag, bytes);
            TTestValue& read = props[tag];
            // A Unicode stream holds UTF-16 code units of two bytes each, so the length is half
            // the byte count; for example, 10 bytes give 5 characters.
            if (PROP_TYPE(tag) == PT_UNICODE)
                read.Text =
                    QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
            else if (PROP_TYPE(tag) == PT_STRING8)
                read.Text = QString::fromLocal8Bit(bytes);
            else
                read.Binary = bytes;
        }
    }
    return props;
}

void ChangeMessage(IMsgStore* store, const QByteArray& id, const TTestProps& props,
                   const QList<ULONG>& deleted) {
    TMapiPtr<IMessage> message = OpenMessage(store, id);
    SetTestProps(message.Get(), props);
    // Deletions come after the new values and before the single save that writes both.
    if (!deleted.isEmpty()) {
        void* block = nullptr;
        pMAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(deleted.size())), &block);
        TMAPIBuffer<SPropTagArray> tags(static_cast<LPSPropTagArray>(block));
        tags->cValues = static_cast<ULONG>(deleted.size());
        std::copy(deleted.begin(), deleted.end(), tags->aulPropTag);
        TMAPIBuffer<SPropProblemArray> problems;
        CheckMAPIError(message->DeleteProps(tags.Get(), problems.Put()), message.Get());
    }
    CheckMAPIError(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get());
}

void DeleteMessage(IMAPIFolder* folder, const QByteArray& id) {
    QByteArray copy = id;
    // A local copy provides the non-const byte pointer that the SBinary needs.
    SBinary entry{static_cast<ULONG>(copy.size()), reinterpret_cast<LPBYTE>(copy.data())};
    ENTRYLIST list{1, &entry};
    // Deletes only this one message, with no progress object and no flags.
    CheckMAPIError(folder->DeleteMessages(&list, 0, nullptr, 0), folder);
}

QList<QByteArray> MessageIDs(IMAPIFolder* folder) {
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder);
    QList<QByteArray> ids;
    // Collects each row's PR_ENTRYID in the order in which the contents table returns the rows.
    ForEachRow(table.Get(), {PR_ENTRYID},
               [&](const SRow& row) { ids << TestValueOf(row.lpProps[0]).Binary; });
    return ids;
}
