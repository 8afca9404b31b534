/*
 * Opens the folders of a MAPI store and keeps them in one flat list, parents before their
 * subfolders, with the top of the IPM subtree first. Each TFolder opens its IMAPIFolder when
 * constructed and releases it when destroyed, so the list's ownership decides how long folders
 * stay open. Load rebuilds the list from hierarchy tables, lookups scan from the end, FindItem
 * maps a folder into another list by its path of names, and Delete removes a subtree from store
 * and list.
 */
#include "Folder.h"

#include <QCoreApplication>
#include <QThread>

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPITables.h"
#include "MsgStore.h"
#include "PropReaders.h"
#include "mapi/MapiPtr.h"

// This layer knows only the Outlook item kinds.
using enum TOutlookItemType;

namespace {

// Empty unless the value is binary with data; a property of any other type, such as one the object
// could not return, gives no bytes.
QByteArray BinaryOf(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_BINARY || !value.Value.bin.lpb) return {};
    return QByteArray(reinterpret_cast<const char*>(value.Value.bin.lpb), value.Value.bin.cb);
}

// PR_ENTRYID of an object.
QByteArray EntryIDOf(IMAPIProp* object) {
    SizedSPropTagArray<1> tags{1, {PR_ENTRYID}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(object->GetProps(tags.Ptr(), 0, &count, values.Put()), object);
    return count == 1 ? BinaryOf(values.Get()[0]) : QByteArray();
}

}  // namespace

TFolder::TFolder(TFolderList* folders, const QByteArray& folderID, const QString& name,
                 TOutlookItemType defaultItemType, int itemCount, TFolder* parent)
    : FFolders(folders),
      FFolderID(folderID),
      FFolderIDStr(EntryIDToHex(static_cast<ULONG>(folderID.size()), folderID.constData())),
      FName(name),
      FDefaultItemType(defaultItemType),
      FParent(parent),
      FItemCount(itemCount) {
    // If opening fails the constructor raises, so no half-made folder object is left behind.
    IMsgStore* store = FFolders->MsgStore()->MsgStore();
    ULONG objectType = 0;
    CheckMAPIError(
        store->OpenEntry(static_cast<ULONG>(FFolderID.size()),
                         reinterpret_cast<LPENTRYID>(FFolderID.data()), &IID_IMAPIFolder,
                         MAPI_BEST_ACCESS, &objectType, reinterpret_cast<LPUNKNOWN*>(&FFolder)),
        store);
    // The identifier the opened folder reports can differ from the one it was opened by; keeping
    // it lets IndexOfFolder find the folder under either.
    const QByteArray ownID = EntryIDOf(FFolder);
    const QString own = EntryIDToHex(static_cast<ULONG>(ownID.size()), ownID.constData());
    if (own != FFolderIDStr) FFolderIDStr2 = own;
}

TFolder::~TFolder() {
    if (FFolder) FFolder->Release();
}

TFolder* TFolder::CreateFolder(const QString& name, TOutlookItemType defaultItemType) {
    std::u16string wideName = name.toStdU16String();
    TMapiPtr<IMAPIFolder> created;
    CheckMAPIError(FFolder->CreateFolder(FOLDER_GENERIC, reinterpret_cast<LPTSTR>(wideName.data()),
                                         nullptr, nullptr, MAPI_UNICODE, created.Put()),
                   FFolder);
    std::u16string containerClass = ItemTypeToContainerClass(defaultItemType).toStdU16String();
    // LoadSubFolders derives a folder's kind from this property.
    SPropValue value{};
    value.ulPropTag = PR_CONTAINER_CLASS_W;
    value.Value.lpszW = containerClass.data();
    TMAPIBuffer<SPropProblemArray> problems;
    CheckMAPIError(created->SetProps(1, &value, problems.Put()), created.Get());
    const QByteArray entryID = EntryIDOf(created.Get());
    // The new folder starts with no items and goes to the end of the list, not next to its parent.
    auto folder = std::make_unique<TFolder>(FFolders, entryID, name, defaultItemType, 0, this);
    TFolder* result = folder.get();
    FFolders->Add(std::move(folder));
    return result;
}

QString TFolder::GetLastIDStr() {
    return LastItemIDStr(FFolder);
}

QString TFolder::FullName() const {
    QString quoted = FName;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // Built by recursion from the top: a child named a"b under a top named Store gives
    // \"Store"\"a""b".
    return (FParent ? FParent->FullName() : QString()) + QStringLiteral("\\\"") + quoted +
           QLatin1Char('"');
}

QString TFolder::Path() const {
    if (!FParent) return QStringLiteral("\\");
    // The top folder's name is left out: a child Inbox gives \Inbox\, and its subfolder Sent gives
    // \Inbox\Sent\.
    return FParent->Path() + FName + QLatin1Char('\\');
}

TFolderList::~TFolderList() {
    Clear();
}

void TFolderList::Clear() {
    // Subfolders before their parents.
    while (!FItems.empty()) FItems.pop_back();
}

void TFolderList::Add(std::unique_ptr<TFolder> folder) {
    FItems.push_back(std::move(folder));
}

void TFolderList::Load(TMsgStore* msgStore, bool loadDeletedItems) {
    Clear();
    FMsgStore = msgStore;
    FDeletedItems = nullptr;
    IMsgStore* store = msgStore->MsgStore();
    SizedSPropTagArray<2> tags{2, {PR_IPM_SUBTREE_ENTRYID, PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(store->GetProps(tags.Ptr(), 0, &count, values.Put()), store);
    // Both values are read by position in the tag array: the subtree identifier, then the store's
    // display name.
    const QByteArray subtree = BinaryOf(values.Get()[0]);
    const QString storeName = PropToString(values.Get()[1]);
    Add(std::make_unique<TFolder>(this, subtree, storeName, itMail, 0, nullptr));
    LoadSubFolders(FItems.front().get(), true, loadDeletedItems);
}

void TFolderList::LoadSubFolders(TFolder* folder, bool isTop, bool loadDeletedItems) {
    struct TRow {
        QByteArray EntryID;
        QString Name;
        QString ContainerClass;
        int Count;
        bool HasSubFolders;
    };
    std::vector<TRow> rows;
    {
        TMapiPtr<IMAPITable> table;
        CheckMAPIError(folder->Folder()->GetHierarchyTable(0, table.Put()), folder->Folder());
        int index = 0;
        ForEachRow(table.Get(),
                   {PR_ENTRYID, PR_DISPLAY_NAME_W, PR_CONTAINER_CLASS_W, PR_CONTENT_COUNT,
                    PR_SUBFOLDERS, PR_ATTR_HIDDEN},
                   [&](const SRow& row) {
                       // The index counts every row, hidden ones too, so a hidden first row uses
                       // up the deleted-items skip and the next folder is kept.
                       const bool first = index++ == 0;
                       if (PropToBoolean(row.lpProps[5])) return;        // hidden
                       if (isTop && first && !loadDeletedItems) return;  // the deleted-items folder
                       // Columns follow the order of the tag list; the count is 0 unless it came
                       // back as a long.
                       const SPropValue& count = row.lpProps[3];
                       rows.push_back({BinaryOf(row.lpProps[0]), PropToString(row.lpProps[1]),
                                       PropToString(row.lpProps[2]),
                                       PROP_TYPE(count.ulPropTag) == PT_LONG ? count.Value.l : 0,
                                       PropToBoolean(row.lpProps[4])});
                   });
    }
    for (const TRow& row : rows) {
        auto sub = std::make_unique<TFolder>(this, row.EntryID, row.Name,
                                             ContainerClassToItemType(row.ContainerClass),
                                             row.Count, folder);
        TFolder* added = sub.get();
        Add(std::move(sub));
        // Keep a window responsive while a large tree loads.
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents();
        // Recursing straight after Add keeps the list depth-first: a folder, then its whole
        // subtree, then its next sibling.
        if (row.HasSubFolders) LoadSubFolders(added, false, loadDeletedItems);
    }
}

int TFolderList::IndexOfFolder(const QString& folderIDStr) const {
    // Most folders have an empty FolderIDStr2, so an empty search string would match them; it is
    // refused first.
    if (folderIDStr.isEmpty()) return -1;
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[i]->FolderIDStr() == folderIDStr || FItems[i]->FolderIDStr2() == folderIDStr)
            return i;
    return -1;
}

TFolder* TFolderList::FindFolder(const QString& folderIDStr) const {
    const int index = IndexOfFolder(folderIDStr);
    return index < 0 ? nullptr : Items(index);
}

TFolder* TFolderList::FindSubFolder(const TFolder* folder, const QString& name) const {
    // Searching from the end, a folder created later wins over a loaded one of the same name.
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[i]->Parent() == folder &&
            FItems[i]->Name().compare(name, Qt::CaseInsensitive) == 0)
            return Items(i);
    return nullptr;
}

int TFolderList::IndexOfDefaultFolder(TOutlookDefFolder folderType) const {
    // Minus one when the store names no such folder or that folder was left out of the list when
    // loading.
    const QByteArray id = FMsgStore->GetDefaultFolder(folderType);
    if (id.isEmpty()) return -1;
    return IndexOfFolder(EntryIDToHex(static_cast<ULONG>(id.size()), id.constData()));
}

TFolder* TFolderList::FindDefaultFolder(TOutlookDefFolder folderType) const {
    const int index = IndexOfDefaultFolder(folderType);
    return index < 0 ? nullptr : Items(index);
}

TFolder* TFolderList::FindItem(int index, TFolderList& folderList, bool allowAdd) const {
    if (folderList.Count() == 0) return nullptr;
    // The names from below the top folder down to the folder.
    std::vector<const TFolder*> chain;
    for (const TFolder* f = Items(index); f && f->Parent(); f = f->Parent())
        chain.insert(chain.begin(), f);
    TFolder* target = folderList.Items(0);
    for (const TFolder* source : chain) {
        TFolder* next = folderList.FindSubFolder(target, source->Name());
        if (!next) {
            if (!allowAdd) return nullptr;
            next = target->CreateFolder(source->Name(), source->DefaultItemType());
        }
        target = next;
    }
    return target;
}

void TFolderList::Delete(int index) {
    TFolder* folder = Items(index);
    // The top folder has no parent and is left untouched in the store.
    if (TFolder* parent = folder->Parent()) {
        QByteArray id = folder->FolderID();
        // With a deleted-items folder set the folder is moved there; otherwise its contents,
        // associated ones included, are emptied and it is deleted with subfolders and messages.
        if (FDeletedItems) {
            CheckMAPIError(
                parent->Folder()->CopyFolder(static_cast<ULONG>(id.size()),
                                             reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                                             FDeletedItems, nullptr, 0, nullptr, FOLDER_MOVE),
                parent->Folder());
        } else {
            CheckMAPIError(folder->Folder()->EmptyFolder(0, nullptr, DEL_ASSOCIATED),
                           folder->Folder());
            CheckMAPIError(parent->Folder()->DeleteFolder(static_cast<ULONG>(id.size()),
                                                          reinterpret_cast<LPENTRYID>(id.data()), 0,
                                                          nullptr, DEL_FOLDERS | DEL_MESSAGES),
                           parent->Folder());
        }
    }
    // The folders below it are gone from the store too, and would keep a
    // dangling parent; folders created later sit at the end of the list.
    auto isInSubtree = [folder](const TFolder* f) {
        for (; f; f = f->Parent())
            if (f == folder) return true;
        return false;
    };
    // Walking down from the end, an erase never shifts an index still to check, and the folder
    // itself, at index, goes last. A store call that raises leaves the list unchanged.
    for (int i = Count() - 1; i >= index; --i)
        if (isInSubtree(Items(i))) FItems.erase(FItems.begin() + i);
}
