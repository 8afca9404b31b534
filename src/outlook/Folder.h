// The folder tree of a store: TFolder (one opened folder) and TFolderList,
// which owns the folders in depth-first order with the top of the
// store's IPM subtree at index 0.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"

class TMsgStore;
class TFolderList;

class TFolder {
public:
    // Opens the folder `folderID` (as found in the parent's hierarchy
    // table) in the list's store.
    TFolder(TFolderList* folders, const QByteArray& folderID, const QString& name,
            TOutlookItemType defaultItemType, int itemCount, TFolder* parent);
    ~TFolder();
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    TFolderList* Folders() const { return FFolders; }
    IMAPIFolder* Folder() const { return FFolder; }
    const QByteArray& FolderID() const { return FFolderID; }
    const QString& FolderIDStr() const { return FFolderIDStr; }
    // The opened folder's own entry ID string when it differs from
    // FolderIDStr, else empty.
    const QString& FolderIDStr2() const { return FFolderIDStr2; }
    const QString& Name() const { return FName; }
    TOutlookItemType DefaultItemType() const { return FDefaultItemType; }
    TFolder* Parent() const { return FParent; }
    int ItemCount() const { return FItemCount; }

    // A new generic subfolder for items of `defaultItemType`, added to the
    // owning list.
    TFolder* CreateFolder(const QString& name, TOutlookItemType defaultItemType);
    // Entry ID string of the last item in the folder's default order (the
    // item just created); empty for an empty folder.
    QString GetLastIDStr();
    // \"Top"\"Sub" with double quotes in names doubled.
    QString FullName() const;
    // "\" for the top folder, else "\Sub\Subsub\".
    QString Path() const;

private:
    TFolderList* FFolders;
    IMAPIFolder* FFolder = nullptr;
    QByteArray FFolderID;
    QString FFolderIDStr;
    QString FFolderIDStr2;
    QString FName;
    TOutlookItemType FDefaultItemType;
    TFolder* FParent;
    int FItemCount;
};

class TFolderList {
public:
    TFolderList() = default;
    ~TFolderList();
    TFolderList(const TFolderList&) = delete;
    TFolderList& operator=(const TFolderList&) = delete;

    // Builds the folder tree of `msgStore`: hidden folders are left out, and
    // so is the deleted-items folder (the top folder's first subfolder)
    // unless `loadDeletedItems`.
    void Load(TMsgStore* msgStore, bool loadDeletedItems);
    void Clear();

    TMsgStore* MsgStore() const { return FMsgStore; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TFolder* Items(int index) const { return FItems[index].get(); }
    void Add(std::unique_ptr<TFolder> folder);

    // Searching from the last folder: the folder whose entry ID string (or
    // its own second one) equals `folderIDStr`; -1 / null when none.
    int IndexOfFolder(const QString& folderIDStr) const;
    TFolder* FindFolder(const QString& folderIDStr) const;
    // Searching from the last folder: the subfolder of `folder` named
    // `name` without regard to case.
    TFolder* FindSubFolder(const TFolder* folder, const QString& name) const;
    int IndexOfDefaultFolder(TOutlookDefFolder folderType) const;
    TFolder* FindDefaultFolder(TOutlookDefFolder folderType) const;
    // The folder of `folderList` at the same path of names as folder
    // `index` of this list; with `allowAdd` missing folders are created.
    TFolder* FindItem(int index, TFolderList& folderList, bool allowAdd) const;
    // Deletes folder `index` with its subfolders from the store and from
    // the list; the top folder is only removed from the list.
    void Delete(int index);

private:
    void LoadSubFolders(TFolder* folder, bool isTop, bool loadDeletedItems);

    std::vector<std::unique_ptr<TFolder>> FItems;
    TMsgStore* FMsgStore = nullptr;
    IMAPIFolder* FDeletedItems = nullptr;  // not set by this program: deleting removes
};
