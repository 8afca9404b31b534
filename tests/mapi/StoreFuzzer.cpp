// Store fuzzing: the model of what a run wrote, the steps through the
// provider's interfaces, and the checks of the file against the model.
#include "StoreFuzzer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "mapi/MapiEntryPoints.h"
#include "mapi/MapiPtr.h"
#include "pst/PstFile.h"

namespace orva::fuzz {

namespace {

namespace fs = std::filesystem;

char kProfileName[] = "OrvaStoreFuzz";

// FNV-1a: values are kept as their size and this hash.
std::uint64_t Hash(const void* data, std::size_t size) {
    // Starts at the 64-bit FNV offset basis, so Hash(nullptr, 0) returns it unchanged and the
    // digest of an empty value equals the default Digest of TValue.
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte is XORed in before the multiply by the FNV prime, which is the order that
        // makes this the 1a variant.
        h ^= static_cast<const std::uint8_t*>(data)[i];
        h *= 1099511628211ull;
    }
    return h;
}

// A value is compared only by byte length and digest, so the model never keeps bodies or
// attachment data. The default equals Of(nullptr, 0), so an absent body or absent attachment data
// in the file compares equal to an empty one in the model.
struct TValue {
    std::size_t Size = 0;
    std::uint64_t Digest = Hash(nullptr, 0);
    static TValue Of(const void* data, std::size_t size) { return {size, Hash(data, size)}; }
    // UTF-16 text is hashed as its raw code units, two bytes each: a subject of 5 units gives Size
    // 10.
    static TValue Of(const std::u16string& text) { return Of(text.data(), 2 * text.size()); }
    // Printed as size:digest, the form that the model digest and the file digest both use in their
    // lines.
    std::string Text() const { return std::to_string(Size) + ":" + std::to_string(Digest); }
};

struct TAttachModel {
    std::u16string Name;
    TValue Data;
};

// One saved message. EntryId is what reopens it, and Folder indexes TModel::Folders. Attachments
// keep their insertion order, which the digest ignores.
struct TMessageModel {
    std::string EntryId;
    std::size_t Folder = 0;
    std::u16string Subject;
    TValue Body;
    std::vector<TAttachModel> Attachments;
};

struct TFolderModel {
    std::string EntryId;
    std::size_t Parent = 0;  // the root (index 0) is its own
    std::u16string Name;
};

std::string Utf8(const std::u16string& text) {
    return pst::Utf8FromUtf16(text);
}

// One line per folder and message, sorted: two stores that hold the same
// folders and messages have the same digest, whatever their ids.
std::string DigestOf(std::vector<std::string> lines) {
    // Sorting removes any dependence on walk order or insertion order. Duplicate lines stay, so
    // two identical messages still count twice. The result is the full text, not a hash, so a
    // mismatch can be printed.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

std::string MessageLine(const std::string& folder, const std::u16string& subject, TValue body,
                        std::vector<std::string> attachments) {
    // Attachments are sorted inside the line, so their order in the message does not matter. The
    // tab-joined fields keep the subject, body and attachments of one message together on one
    // line.
    std::sort(attachments.begin(), attachments.end());
    std::string line = "message " + folder + "\t" + Utf8(subject) + "\t" + body.Text();
    for (const std::string& a : attachments) line += "\tattachment " + a;
    return line;
}

struct TModel {
    std::vector<TFolderModel> Folders;  // [0]: the run's root folder; folders are never deleted
    std::vector<TMessageModel> Messages;

    // Builds the slash path by recursing through Parent. The recursion ends because each folder is
    // pushed after its parent, so Parent is always a smaller index, and index 0 stops it.
    std::string Path(std::size_t folder) const {
        return folder == 0 ? Utf8(Folders[0].Name)
                           : Path(Folders[folder].Parent) + "/" + Utf8(Folders[folder].Name);
    }
    std::string Digest() const {
        std::vector<std::string> lines;
        // Folders are listed by path, so an empty folder still counts and a rename changes every
        // line below it.
        for (std::size_t f = 0; f < Folders.size(); ++f) lines.push_back("folder " + Path(f));
        for (const TMessageModel& m : Messages) {
            std::vector<std::string> attachments;
            for (const TAttachModel& a : m.Attachments)
                attachments.push_back(Utf8(a.Name) + ":" + a.Data.Text());
            lines.push_back(MessageLine(Path(m.Folder), m.Subject, m.Body, attachments));
        }
        return DigestOf(lines);
    }
};

// The digest of the folder tree below root, as our reader finds it in the file.
std::string FileDigest(const std::string& path, const std::string& rootEntryId) {
    // Reads the file with pst::TPstFile rather than through MAPI, so what is compared is what is
    // on disk.
    auto file = pst::TPstFile::Open(path);
    auto root = file->NidOfEntryId(pst::TByteSpan(
        reinterpret_cast<const std::uint8_t*>(rootEntryId.data()), rootEntryId.size()));
    // An entry id that maps to no node id counts as a lost root, and so does a node id that is not
    // in the node tree.
    if (!root || !file->Nodes().FindNode(*root))
        throw std::runtime_error("the file has no root folder of the run");
    // A missing property reads as empty text, matching an empty subject in the model or the
    // model's empty body value.
    auto text = [](const pst::TPropMap& props, std::uint16_t id) {
        auto it = props.find(id);
        return it == props.end() ? std::u16string() : it->second.AsUnicode();
    };
    std::vector<std::string> lines;
    // A recursive lambda that receives itself and walks folders depth first. It emits the same
    // folder and message lines as TModel::Digest, with paths built from display names rather than
    // model indexes.
    auto walk = [&](auto& self, pst::TNid nid, const std::string& folderPath) -> void {
        lines.push_back("folder " + folderPath);
        const pst::TFolder folder = file->OpenFolder(nid);
        for (pst::TNid m : folder.MessageNids()) {
            const pst::TMessage message = file->OpenMessage(m);
            std::vector<std::string> attachments;
            for (pst::TNid a : message.AttachmentNids()) {
                const pst::TAttachment attachment = message.OpenAttachment(a);
                // The property ids read here are the ones whose values must match the model's
                // attachment data, attachment name, subject and body for the two digests to agree.
                auto data = attachment.Props().find(0x3701);
                const TValue value =
                    data == attachment.Props().end()
                        ? TValue()
                        : TValue::Of(data->second.Data.data(), data->second.Data.size());
                attachments.push_back(Utf8(text(attachment.Props(), 0x3707)) + ":" + value.Text());
            }
            lines.push_back(MessageLine(folderPath, text(message.Props(), 0x0037),
                                        TValue::Of(text(message.Props(), 0x1000)), attachments));
        }
        for (pst::TNid child : folder.SubfolderNids())
            self(self, child, folderPath + "/" + Utf8(file->OpenFolder(child).DisplayName()));
    };
    // The root's own display name starts every path, as Folders[0].Name does in the model.
    walk(walk, *root, Utf8(file->OpenFolder(*root).DisplayName()));
    return DigestOf(lines);
}

bool OpensInLibpff(const std::string& path) {
    // Runs the external pffinfo tool with its output discarded; only a zero exit status counts as
    // opening.
    return std::system(("pffinfo '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// Throws with the object's own description of the failure.
template <class T>
void Check(HRESULT hr, T* object, const char* what) {
    // Formats the code as eight hex digits, so 0x80004005 gives 80004005. It then appends the
    // object's own error text if GetLastError supplies one, and frees the MAPIERROR before the
    // throw.
    if (SUCCEEDED(hr)) return;
    char code[16];
    std::snprintf(code, sizeof code, "%08x", static_cast<unsigned>(hr));
    std::string text = std::string(what) + " failed: " + code;
    LPMAPIERROR error = nullptr;
    if (object && SUCCEEDED(object->GetLastError(hr, MAPI_UNICODE, &error)) && error) {
        if (error->lpszError)
            text += " " + Utf8(reinterpret_cast<const char16_t*>(error->lpszError));
        MAPIFreeBuffer(error);
    }
    throw std::runtime_error(text);
}

void Check(HRESULT hr, const char* what) {
    // For calls whose object has no MAPI GetLastError: the null pointer skips that lookup, and
    // IMAPISession only fixes the template type.
    Check(hr, static_cast<IMAPISession*>(nullptr), what);
}

// The value points into text, which must outlive it.
SPropValue Text(ULONG tag, const char16_t* text) {
    // Zero-initialises the rest of the value; the const_cast is needed because the MAPI field is
    // non-const.
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.lpszW = const_cast<LPWSTR>(text);
    return value;
}

std::string BinaryProp(IMAPIProp* object, ULONG tag) {
    // Asks for the one tag. If the provider returns it under a different tag, such as an error
    // type, bytes stay empty.
    SizedSPropTagArray<1> tags{1, {tag}};
    ULONG count = 0;
    LPSPropValue values = nullptr;
    Check(object->GetProps(tags.Ptr(), 0, &count, &values), object, "GetProps");
    std::string bytes;
    if (count == 1 && values[0].ulPropTag == tag)
        bytes.assign(reinterpret_cast<const char*>(values[0].Value.bin.lpb),
                     values[0].Value.bin.cb);
    MAPIFreeBuffer(values);
    // An empty binary, whether returned empty or missing, is treated as a failure, since callers
    // use the bytes as entry ids.
    if (bytes.empty()) throw std::runtime_error("an object lacks its binary property");
    return bytes;
}

// The binary value of the first row of a table, in the column tag.
std::string FirstBinary(IMAPITable* table, ULONG tag) {
    SizedSPropTagArray<1> columns{1, {tag}};
    Check(table->SetColumns(columns.Ptr(), 0), table, "SetColumns");
    LPSRowSet rows = nullptr;
    // Only the first row is read. No row, or a mismatched column, gives an empty string, which
    // callers check.
    Check(table->QueryRows(1, 0, &rows), table, "QueryRows");
    std::string bytes;
    if (rows && rows->cRows == 1 && rows->aRow[0].lpProps[0].ulPropTag == tag)
        bytes.assign(reinterpret_cast<const char*>(rows->aRow[0].lpProps[0].Value.bin.lpb),
                     rows->aRow[0].lpProps[0].Value.bin.cb);
    // Frees each row's property array and then the row set, which is how a QueryRows result is
    // owned.
    for (ULONG i = 0; rows && i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
    MAPIFreeBuffer(rows);
    return bytes;
}

// Writes a property whole through a stream, as large values are written.
void WriteStream(IMAPIProp* object, ULONG tag, const void* data, std::size_t size) {
    TMapiPtr<IStream> stream;
    // MAPI_CREATE lets the call create the property if it is absent, and STGM_READWRITE with
    // MAPI_MODIFY allows writing. The size is then cast to ULONG, the width that Write takes.
    Check(object->OpenProperty(tag, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY,
                               stream.PutAs<IUnknown>()),
          object, "OpenProperty");
    ULONG written = 0;
    // IStream has no MAPI GetLastError, so this uses the overload without an object.
    Check(stream->Write(data, static_cast<ULONG>(size), &written), "IStream::Write");
    if (written != size) throw std::runtime_error("IStream::Write wrote less");
    // Commit hands the written bytes to the property; the owning object still needs its own
    // SaveChanges afterwards.
    Check(stream->Commit(0), "IStream::Commit");
}

// A text of `length` characters from a seed: letters, spaces, accented and
// CJK characters and surrogate pairs, none of them zero.
std::u16string MakeText(std::size_t length, std::uint32_t seed) {
    // The last element is a surrogate pair; every other code unit is a plain character.
    static const std::u16string kAlphabet = u"abcdefghij XYZ äöüß€日本語 \U0001F600";
    std::u16string text;
    // Mixes the seed once, then takes one linear congruential step per character; the bits from 16
    // up choose the index.
    std::uint32_t x = seed * 2654435761u + 1;
    while (text.size() < length) {
        x = x * 1103515245u + 12345u;
        char16_t c = kAlphabet[(x >> 16) % kAlphabet.size()];
        // A drawn high surrogate adds itself and its low partner, found by looking it up in the
        // alphabet. If only one unit of room is left, it is redrawn instead. Length counts UTF-16
        // units, so a text of length 1 never holds the emoji.
        if (c >= 0xD800 && c < 0xDC00) {  // keep surrogate pairs whole
            if (text.size() + 2 > length) continue;
            text += kAlphabet.substr(kAlphabet.find(c), 2);
        } else if (c < 0xDC00 || c >= 0xE000) {
            text += c;
        }
    }
    return text;
}

enum TStep : std::uint32_t {
    stCreateMessage,
    stChangeMessage,
    stDeleteMessage,
    stAddAttachment,
    stDeleteAttachment,
    stCreateFolder,
    stRenameFolder,
    stCommit,
    stCrash,
    stRestart,
};
// How often each step is drawn, in that order.
constexpr std::uint32_t kWeights[] = {24, 16, 8, 10, 6, 5, 4, 10, 6, 3};
// States held in memory between two known commits; past this a commit comes.
constexpr std::size_t kMaxStates = 200;

}  // namespace

// Reads big-endian bytes until their range covers bound, then reduces modulo bound. For bound 300
// it reads two bytes b0 and b1 and returns (b0*256+b1) % 300. Bound 65536 also reads two bytes,
// and bound 1 reads none and returns 0. When the bytes run out the result is empty.
std::optional<std::uint32_t> TByteChoices::Next(std::uint32_t bound) {
    std::uint32_t value = 0;
    for (std::uint64_t range = 1; range < bound; range <<= 8) {
        if (FData.empty()) return std::nullopt;
        value = (value << 8) | FData.front();
        FData = FData.subspan(1);
    }
    return value % bound;
}

struct TStoreFuzzer::TImpl {
    // Path holds the live store. Crash copies it to CrashPath and then renames that copy over
    // Path.
    std::string Path, CrashPath;  // the store's file, and a crash's copy of it
    TMapiPtr<IMAPISession> Session;
    TMapiPtr<IMsgStore> Store;
    TModel Model;
    // The states the file may hold: every state since the last commit that
    // is known to have happened (the provider also commits on its own).
    std::vector<TModel> States;
    // Set by Run for its duration; each Pick consumes input from it.
    TChoices* Choices = nullptr;
    TRunStats Stats;
    // A run-wide counter shared by attachment and folder names, so DeleteAttachment can find a
    // model entry by name alone.
    std::uint32_t Names = 0;  // folder and attachment names are unique in a run

    // A number below bound; throws TUsedUp when the input ends.
    struct TUsedUp {};
    // TUsedUp is not a std::exception, so it passes Run's per-step handler and ends the loop
    // without an error.
    std::uint32_t Pick(std::uint32_t bound) {
        auto value = Choices->Next(bound);
        if (!value) throw TUsedUp();
        return *value;
    }

    template <class T>
    TMapiPtr<T> Open(const std::string& entryId) {
        TMapiPtr<T> object;
        ULONG type = 0;
        // Opens with MAPI_MODIFY because the steps write through the object; failures report the
        // store's error text.
        Check(Store->OpenEntry(static_cast<ULONG>(entryId.size()),
                               reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data())),
                               nullptr, MAPI_MODIFY, &type, object.template PutAs<IUnknown>()),
              Store.Get(), "OpenEntry");
        return object;
    }

    void NewProfile() {
        TMapiPtr<IProfAdmin> admin;
        Check(MAPIAdminProfiles(0, admin.Put()), "MAPIAdminProfiles");
        // Its result is ignored, since there is nothing to delete on a first run.
        admin->DeleteProfile(kProfileName, 0);  // left by an earlier run, if any
        Check(admin->CreateProfile(kProfileName, nullptr, 0, 0), admin.Get(), "CreateProfile");
        TMapiPtr<IMsgServiceAdmin> services;
        Check(admin->AdminServices(kProfileName, nullptr, 0, 0, services.Put()), admin.Get(),
              "AdminServices");
        char service[] = "MSUPST MS";
        Check(services->CreateMsgService(service, nullptr, 0, 0), services.Get(),
              "CreateMsgService");
        TMapiPtr<IMAPITable> table;
        Check(services->GetMsgServiceTable(0, table.Put()), services.Get(), "GetMsgServiceTable");
        // The new service's uid is read from the first row of the service table; it must be
        // exactly the size of a MAPIUID.
        const std::string uidBytes = FirstBinary(table.Get(), PR_SERVICE_UID);
        if (uidBytes.size() != sizeof(MAPIUID))
            throw std::runtime_error("the new message service has no identifier");
        MAPIUID uid{};
        std::copy(uidBytes.begin(), uidBytes.end(), uid.ab);
        // A missing file is created with the standard folders.
        const std::u16string path(Path.begin(), Path.end());
        char displayName[] = "Store fuzzing";
        SPropValue props[2] = {Text(PR_PST_PATH_W, path.c_str()), {}};
        props[1].ulPropTag = PR_DISPLAY_NAME_A;
        props[1].Value.lpszA = displayName;
        // Two properties are passed: the file path in UTF-16 and a narrow display name.
        Check(services->ConfigureMsgService(&uid, 0, 0, 2, props), services.Get(),
              "ConfigureMsgService");
        // Logs on to the profile just built as a new extended-MAPI session without mail.
        Check(MAPILogonEx(0, kProfileName, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          Session.Put()),
              "MAPILogonEx");
    }

    void OpenStore() {
        TMapiPtr<IMAPITable> table;
        Check(Session->GetMsgStoresTable(0, table.Put()), Session.Get(), "GetMsgStoresTable");
        // Takes the first store that the session lists and opens it.
        std::string id = FirstBinary(table.Get(), PR_ENTRYID);
        Check(Session->OpenMsgStore(0, static_cast<ULONG>(id.size()),
                                    reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                                    MAPI_BEST_ACCESS | MDB_NO_MAIL, Store.Put()),
              Session.Get(), "OpenMsgStore");
    }

    // The last object of the file goes: the provider commits what is left.
    void CloseStore() { Store.Reset(); }

    // The file holds exactly the model.
    void ExpectFileHoldsModel(const char* when) {
        ++Stats.Checks;
        const std::string file = FileDigest(Path, Model.Folders[0].EntryId);
        if (file != Model.Digest())
            throw std::runtime_error(std::string(when) + ": the file holds\n" + file +
                                     "but the saves were\n" + Model.Digest());
        if (!OpensInLibpff(Path)) throw std::runtime_error(std::string(when) + ": pffinfo fails");
        // A verified state becomes the only known one; crash states are matched from here onward.
        States.assign(1, Model);
    }

    void Start() {
        // Releases the store and session and deletes the file before NewProfile, so configuring
        // the service creates a fresh file.
        CloseStore();
        Session.Reset();
        fs::remove(Path);
        NewProfile();
        OpenStore();
        // The run's root is a new folder under the IPM subtree, so the standard folders stay
        // outside the digest, which starts at that root.
        auto subtree = Open<IMAPIFolder>(BinaryProp(Store.Get(), PR_IPM_SUBTREE_ENTRYID));
        TMapiPtr<IMAPIFolder> root;
        const std::u16string name = u"Fuzz";
        Check(subtree->CreateFolder(FOLDER_GENERIC,
                                    reinterpret_cast<LPTSTR>(const_cast<char16_t*>(name.c_str())),
                                    nullptr, nullptr, MAPI_UNICODE, root.Put()),
              subtree.Get(), "CreateFolder");
        // The model is reset before the root is added, so Folders[0] is always the run's root.
        Model = TModel();
        Model.Folders.push_back({BinaryProp(root.Get(), PR_ENTRYID), 0, name});
        // Commits before the first check, so the new root folder is in the file when it is read.
        Check(Store->SaveChanges(0), Store.Get(), "IMsgStore::SaveChanges");
        ExpectFileHoldsModel("the new store");
    }

    void Finish() {
        // Closing first lets the provider commit the rest, so the file must match the model
        // exactly.
        CloseStore();
        ExpectFileHoldsModel("the store closed");
        if (Session) Session->Logoff(0, 0, 0);
        Session.Reset();
    }

    // --- the steps

    std::u16string PickSubject() { return MakeText(Pick(60), Pick(1 << 16)); }
    // Empty, in the heap, near the heap's item limit, or longer than
    // GetProps returns (written through a stream).
    std::u16string PickBody() {
        // Four kinds of length in UTF-16 units. Kind 0 is always empty since Pick(1) is 0. Kind 1
        // gives 1 to 300, kind 2 gives 1500 to 3999, and kind 3 gives 5000 to 16999.
        static const std::size_t kBase[] = {0, 1, 1500, 5000};
        static const std::uint32_t kSpread[] = {1, 300, 2500, 12000};
        const std::uint32_t kind = Pick(4);
        return MakeText(kBase[kind] + Pick(kSpread[kind]), Pick(1 << 16));
    }
    void SetBody(IMessage* message, const std::u16string& body) {
        // Bodies over 4096 bytes, that is more than 2048 units, go through a stream. A body of
        // 3500 units is 7000 bytes and is streamed; one of 1500 units is 3000 bytes and is set
        // directly.
        if (2 * body.size() > 4096) {
            WriteStream(message, PR_BODY_W, body.data(), 2 * body.size());
        } else {
            SPropValue value = Text(PR_BODY_W, body.c_str());
            Check(message->SetProps(1, &value, nullptr), message, "SetProps");
        }
    }

    void CreateMessage() {
        // Any folder, the root included, can receive the message.
        const std::size_t folder = Pick(static_cast<std::uint32_t>(Model.Folders.size()));
        TMessageModel m;
        m.Folder = folder;
        m.Subject = PickSubject();
        const std::u16string body = PickBody();
        m.Body = TValue::Of(body);
        auto parent = Open<IMAPIFolder>(Model.Folders[folder].EntryId);
        TMapiPtr<IMessage> message;
        Check(parent->CreateMessage(nullptr, 0, message.Put()), parent.Get(), "CreateMessage");
        // Both values point into strings that live until SetProps returns.
        SPropValue props[2] = {Text(PR_MESSAGE_CLASS_W, u"IPM.Note"),
                               Text(PR_SUBJECT_W, m.Subject.c_str())};
        Check(message->SetProps(2, props, nullptr), message.Get(), "SetProps");
        SetBody(message.Get(), body);
        // KEEP_OPEN_READWRITE keeps the message usable after the save, so its entry id can be read
        // next.
        Check(message->SaveChanges(KEEP_OPEN_READWRITE), message.Get(), "SaveChanges");
        m.EntryId = BinaryProp(message.Get(), PR_ENTRYID);
        // The model changes only after every call has succeeded; a failure throws and ends the run
        // anyway.
        Model.Messages.push_back(std::move(m));
    }

    TMessageModel* PickMessage() {
        if (Model.Messages.empty()) return nullptr;
        // The pointer stays valid only while Messages is not resized; no caller adds a message
        // while holding it.
        return &Model.Messages[Pick(static_cast<std::uint32_t>(Model.Messages.size()))];
    }

    void ChangeMessage() {
        TMessageModel* m = PickMessage();
        if (!m) return;
        auto message = Open<IMessage>(m->EntryId);
        // Three edits: a new subject, a new body, or removing the body, which the model records as
        // an empty value.
        switch (Pick(3)) {
            case 0: {
                // The model is updated before the call. If the call fails, the exception ends the
                // run, so the model is not compared again.
                m->Subject = PickSubject();
                SPropValue value = Text(PR_SUBJECT_W, m->Subject.c_str());
                Check(message->SetProps(1, &value, nullptr), message.Get(), "SetProps");
                break;
            }
            case 1: {
                const std::u16string body = PickBody();
                m->Body = TValue::Of(body);
                SetBody(message.Get(), body);
                break;
            }
            default: {
                SizedSPropTagArray<1> tags{1, {PR_BODY_W}};
                Check(message->DeleteProps(tags.Ptr(), nullptr), message.Get(), "DeleteProps");
                m->Body = TValue();
            }
        }
        Check(message->SaveChanges(0), message.Get(), "SaveChanges");
    }

    void DeleteMessage() {
        TMessageModel* m = PickMessage();
        if (!m) return;
        auto folder = Open<IMAPIFolder>(Model.Folders[m->Folder].EntryId);
        SBinary id{static_cast<ULONG>(m->EntryId.size()),
                   reinterpret_cast<LPBYTE>(m->EntryId.data())};
        ENTRYLIST list{1, &id};
        // Deletes the message from the folder the model placed it in.
        const HRESULT hr = folder->DeleteMessages(&list, 0, nullptr, 0);
        Check(hr, folder.Get(), "DeleteMessages");
        // A success code other than S_OK, such as a partial-completion warning, means the message
        // was not deleted, and the model would then disagree with the store.
        if (hr != S_OK) throw std::runtime_error("DeleteMessages did not find the message");
        // The index comes from the pointer's offset, since PickMessage returns an element address.
        Model.Messages.erase(Model.Messages.begin() + (m - Model.Messages.data()));
    }

    void AddAttachment() {
        TMessageModel* m = PickMessage();
        if (!m) return;
        // Attachment sizes in bytes: kind 0 is empty, kind 1 gives 1 to 100, kind 2 gives 100 to
        // 8099, and kind 3 gives 8000 to 47999.
        static const std::size_t kBase[] = {0, 1, 100, 8000};
        static const std::uint32_t kSpread[] = {1, 100, 8000, 40000};
        const std::uint32_t kind = Pick(4);
        std::string data(kBase[kind] + Pick(kSpread[kind]), '\0');
        std::uint32_t x = Pick(1 << 16);
        // Each byte is taken from bits 16 and up of a linear congruential step that starts from a
        // 16-bit seed.
        for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
        // The counter makes each name unique, for example file7.bin, and DeleteAttachment relies
        // on that to match table rows.
        TAttachModel a{u"file" + pst::Utf16FromUtf8(std::to_string(++Names)) + u".bin",
                       TValue::Of(data.data(), data.size())};
        auto message = Open<IMessage>(m->EntryId);
        TMapiPtr<IAttach> attachment;
        ULONG number = 0;
        Check(message->CreateAttach(nullptr, 0, &number, attachment.Put()), message.Get(),
              "CreateAttach");
        SPropValue name = Text(PR_ATTACH_LONG_FILENAME_W, a.Name.c_str());
        Check(attachment->SetProps(1, &name, nullptr), attachment.Get(), "SetProps");
        // The data always goes through a stream, whatever its size, zero bytes included.
        WriteStream(attachment.Get(), PR_ATTACH_DATA_BIN, data.data(), data.size());
        // The attachment is saved into the message and then released; the message's own
        // SaveChanges writes both to the store.
        Check(attachment->SaveChanges(KEEP_OPEN_READWRITE), attachment.Get(), "SaveChanges");
        attachment.Reset();
        Check(message->SaveChanges(0), message.Get(), "SaveChanges");
        m->Attachments.push_back(std::move(a));
    }

    void DeleteAttachment() {
        TMessageModel* m = PickMessage();
        if (!m || m->Attachments.empty()) return;
        auto message = Open<IMessage>(m->EntryId);
        TMapiPtr<IMAPITable> table;
        Check(message->GetAttachmentTable(0, table.Put()), message.Get(), "GetAttachmentTable");
        SizedSPropTagArray<2> columns{2, {PR_ATTACH_NUM, PR_ATTACH_LONG_FILENAME_W}};
        Check(table->SetColumns(columns.Ptr(), 0), table.Get(), "SetColumns");
        LPSRowSet rows = nullptr;
        // Reads up to 1000 rows, with the attachment number and the long file name of each.
        Check(table->QueryRows(1000, 0, &rows), table.Get(), "QueryRows");
        std::vector<std::pair<ULONG, std::u16string>> found;
        for (ULONG i = 0; rows && i < rows->cRows; ++i) {
            const SPropValue* p = rows->aRow[i].lpProps;
            // A name column that is not Unicode, such as an error value, is taken as an empty
            // name, which no model attachment has.
            found.push_back({p[0].Value.l, PROP_TYPE(p[1].ulPropTag) == PT_UNICODE
                                               ? std::u16string(reinterpret_cast<const char16_t*>(
                                                     p[1].Value.lpszW))
                                               : std::u16string()});
            MAPIFreeBuffer(rows->aRow[i].lpProps);
        }
        MAPIFreeBuffer(rows);
        // A row count that differs from the model's attachment count fails the run before anything
        // is deleted.
        if (found.size() != m->Attachments.size())
            throw std::runtime_error("the attachment table has " + std::to_string(found.size()) +
                                     " rows, the message " + std::to_string(m->Attachments.size()) +
                                     " attachments");
        // The row is chosen from the table and the model entry is found by its unique name; the
        // deletion itself uses the row's attachment number.
        const auto& chosen = found[Pick(static_cast<std::uint32_t>(found.size()))];
        const ULONG number = chosen.first;
        const std::u16string& name = chosen.second;
        auto it = std::find_if(m->Attachments.begin(), m->Attachments.end(),
                               [&](const TAttachModel& a) { return a.Name == name; });
        if (it == m->Attachments.end())
            throw std::runtime_error("the attachment table names " + Utf8(name) +
                                     ", which the message never had");
        // DeleteAttach changes only the open message; SaveChanges then commits that change.
        Check(message->DeleteAttach(number, 0, nullptr, 0), message.Get(), "DeleteAttach");
        Check(message->SaveChanges(0), message.Get(), "SaveChanges");
        m->Attachments.erase(it);
    }

    std::u16string NewFolderName() {
        // A prefix with the run counter, followed by 0 to 19 random units, such as Folder 12 and
        // then some text.
        return u"Folder " + pst::Utf16FromUtf8(std::to_string(++Names)) + u" " +
               MakeText(Pick(20), Pick(1 << 16));
    }

    void CreateFolder() {
        // Any existing folder, the root included, can become the parent. Its index is stored so
        // Path can rebuild the new folder's path.
        const std::size_t parent = Pick(static_cast<std::uint32_t>(Model.Folders.size()));
        const std::u16string name = NewFolderName();
        auto folder = Open<IMAPIFolder>(Model.Folders[parent].EntryId);
        TMapiPtr<IMAPIFolder> created;
        // No SaveChanges follows: the folder exists once CreateFolder returns.
        Check(folder->CreateFolder(FOLDER_GENERIC,
                                   reinterpret_cast<LPTSTR>(const_cast<char16_t*>(name.c_str())),
                                   nullptr, nullptr, MAPI_UNICODE, created.Put()),
              folder.Get(), "CreateFolder");
        Model.Folders.push_back({BinaryProp(created.Get(), PR_ENTRYID), parent, name});
    }

    void RenameFolder() {
        // The root is never renamed: with 3 folders, Pick(2) gives 0 or 1, so folder 1 or folder 2
        // is chosen.
        if (Model.Folders.size() < 2) return;
        TFolderModel& f =
            Model.Folders[1 + Pick(static_cast<std::uint32_t>(Model.Folders.size() - 1))];
        f.Name = NewFolderName();
        auto folder = Open<IMAPIFolder>(f.EntryId);
        SPropValue value = Text(PR_DISPLAY_NAME_W, f.Name.c_str());
        Check(folder->SetProps(1, &value, nullptr), folder.Get(), "SetProps");
        Check(folder->SaveChanges(0), folder.Get(), "SaveChanges");
    }

    void Commit() {
        ++Stats.Commits;
        // An explicit commit, after which the file must equal the model and States restarts from
        // it.
        Check(Store->SaveChanges(0), Store.Get(), "IMsgStore::SaveChanges");
        ExpectFileHoldsModel("after IMsgStore::SaveChanges");
    }

    // The process dies here: what is on disk now is what the next one
    // finds. It must be one of the states since the last known commit, and
    // the run goes on from it.
    void Crash() {
        ++Stats.Crashes;
        ++Stats.Checks;
        // Copies the file while the store is still open, standing for what a killed process leaves
        // on disk.
        fs::copy_file(Path, CrashPath, fs::copy_options::overwrite_existing);
        const std::string file = FileDigest(CrashPath, Model.Folders[0].EntryId);
        // States are searched newest first, so if several of them equal the file, the latest one
        // is taken.
        auto state = std::find_if(States.rbegin(), States.rend(),
                                  [&](const TModel& s) { return s.Digest() == file; });
        if (state == States.rend())
            throw std::runtime_error("after a crash the file holds\n" + file +
                                     "which no save since the last commit left; the last was\n" +
                                     Model.Digest());
        if (!OpensInLibpff(CrashPath)) throw std::runtime_error("after a crash pffinfo fails");
        // The run continues from the state found, dropping the changes that never reached the
        // disk.
        Model = *state;
        // Closing lets the provider commit into Path, but the rename then replaces Path with the
        // copy, so the store reopens on the crashed file.
        CloseStore();
        fs::rename(CrashPath, Path);
        OpenStore();
        ExpectFileHoldsModel("after a restart from a crash");
    }

    void Restart() {
        ++Stats.Restarts;
        // Closing commits everything pending, so the file must then match the current model
        // exactly, not just some earlier state.
        CloseStore();
        ExpectFileHoldsModel("after the store was closed");
        OpenStore();
    }
};

TStoreFuzzer::TStoreFuzzer(const std::string& dir) : F(std::make_unique<TImpl>()) {
    // Both files live in dir. MAPI is initialised once per fuzzer, not once per run.
    F->Path = dir + "/fuzz.pst";
    F->CrashPath = dir + "/crash.pst";
    Check(MAPIInitialize(nullptr), "MAPIInitialize");
}

TStoreFuzzer::~TStoreFuzzer() {
    // Releases the store and session before MAPIUninitialize, since MAPI objects must not outlive
    // it.
    F->Store.Reset();
    F->Session.Reset();
    MAPIUninitialize();
}

TRunStats TStoreFuzzer::Run(TChoices& choices, std::size_t maxSteps) {
    TImpl& f = *F;
    f.Choices = &choices;
    f.Stats = TRunStats();
    // Start builds a fresh profile and file, so each Run does not depend on the one before.
    f.Start();
    std::uint32_t total = 0;
    for (std::uint32_t w : kWeights) total += w;
    try {
        for (; f.Stats.Steps < maxSteps; ++f.Stats.Steps) {
            // Subtracts weights until the pick falls inside one. Pick 45 becomes 21 after the
            // first weight and 5 after the second, which is below 8, so it selects step 2,
            // stDeleteMessage.
            std::uint32_t pick = f.Pick(total), step = 0;
            while (pick >= kWeights[step]) pick -= kWeights[step++];
            try {
                switch (static_cast<TStep>(step)) {
                    case stCreateMessage:
                        f.CreateMessage();
                        break;
                    case stChangeMessage:
                        f.ChangeMessage();
                        break;
                    case stDeleteMessage:
                        f.DeleteMessage();
                        break;
                    case stAddAttachment:
                        f.AddAttachment();
                        break;
                    case stDeleteAttachment:
                        f.DeleteAttachment();
                        break;
                    case stCreateFolder:
                        f.CreateFolder();
                        break;
                    case stRenameFolder:
                        f.RenameFolder();
                        break;
                    case stCommit:
                        f.Commit();
                        break;
                    case stCrash:
                        f.Crash();
                        break;
                    case stRestart:
                        f.Restart();
                        break;
                }
            } catch (const std::exception& e) {
                // Prefixes the step number to any std::exception; TUsedUp is not one and goes to
                // the outer handler.
                throw std::runtime_error("step " + std::to_string(f.Stats.Steps) + ": " + e.what());
            }
            // Each step's resulting model is a possible file state until the next verified check.
            // Steps that change nothing add duplicate entries.
            f.States.push_back(f.Model);
            // The forced commit counts in Stats.Commits but not as a step.
            if (f.States.size() > kMaxStates) f.Commit();
        }
    } catch (const TImpl::TUsedUp&) {
    }
    // Reached both when maxSteps is hit and when the input is used up, so every run ends with a
    // close and a full check.
    f.Finish();
    return f.Stats;
}

}  // namespace orva::fuzz
