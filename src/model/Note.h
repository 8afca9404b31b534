// Notes and their tabs (pages). A note has a title (tagged markup with a
// plain copy), belongs to one note tree and may have a parent note in that
// tree; its tabs hold a name, a plain text and optionally a formatted (RTF)
// version of the text. A change of a tab moves its note's LastChanged
// forward, so a note counts as changed whenever one of its tabs did.
#pragma once

#include <QByteArray>
#include <array>

#include "OrvaItem.h"

class TNote;
class TNoteList;
class TNoteTabList;

// Bytes of the UTF-8 text that go into the Text column; the rest goes to Text2.
inline constexpr int kNoteTabTextBytes = 4000;
inline constexpr uint32_t kNoColor32 = 0x1FFFFFFF;

// Margin indexes (note: the stored order is Left, Top, Right, TabType).
enum TTabMargin { tmLeft = 0, tmRight = 1, tmTop = 2, tmTabType = 3 };

// The Margins column: four little-endian 16-bit signed parts, from the lowest
// Left, Top, Right, TabType (-1 each: all bits set).
int64_t PackMargins(const std::array<int16_t, 4>& margins);
std::array<int16_t, 4> UnpackMargins(int64_t value);

// Text and Text2 of a tab: the UTF-8 bytes split at kNoteTabTextBytes (the cut
// may fall inside a character), and back; bytes that are not valid UTF-8
// give an empty text.
void SplitTabText(const QString& text, QByteArray& text1, QByteArray& text2);
QString JoinTabText(const QByteArray& text1, const QByteArray& text2);

class TNoteTab : public TOrvaItem {
public:
    explicit TNoteTab(TNoteTabList* list);

    TNoteTabList* TabList() const;
    TNote* Note() const;
    int64_t idParent() const override;

    const QString& Name() const { return FSubject; }
    void SetName(const QString& value);
    const QString& Text() const { return FText; }
    // A new text drops the formatted text and the caret position.
    void SetText(const QString& value);
    // RTF; empty when not loaded or cleared.
    const QByteArray& FormatedText() const { return FFormatedText; }
    void SetFormatedText(const QByteArray& value);
    int32_t CarPos() const { return FCarPos; }
    void SetCarPos(int32_t value);
    uint32_t Color() const { return FColor; }
    void SetColor(uint32_t value);
    uint32_t BackColor() const { return FBackColor; }
    void SetBackColor(uint32_t value);
    const QString& ResizedImages() const { return FResizedImages; }
    void SetResizedImages(const QString& value);
    int16_t Margin(TTabMargin index) const { return FMargins[size_t(index)]; }
    void SetMargin(TTabMargin index, int16_t value);
    int64_t Margins() const { return PackMargins(FMargins); }

    void SetStatus(TItemStatus value) override;
    void SetStatusReadOnly(bool value) override;

    // Reads the formatted text of the stored tab.
    void LoadFormatedText();

    QString ShortText() override;
    QString FullText() override;
    QString Path() override;

    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;

protected:
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TNoteTabList;
    // The tab's and the note's LastChanged become now; the tab is modified.
    void TabChanged();
    // Link ids in loaded formatted text back to their targets.
    QByteArray ExpandLinkIds(const QByteArray& rtf);

    QString FText;
    QByteArray FFormatedText;
    int32_t FCarPos = -1;
    uint32_t FColor = kNoColor32;
    uint32_t FBackColor = kNoColor32;
    QString FResizedImages;
    std::array<int16_t, 4> FMargins{-1, -1, -1, -1};
};

class TNoteTabList : public TOrvaItemList {
public:
    TNoteTabList(TNote* note, TNoteList* noteList);

    TNote* Note() const { return FNote; }
    TNoteTab* Get(int index) const { return static_cast<TNoteTab*>(TOrvaItemList::Get(index)); }
    TNoteTab* FindTab(int64_t id) { return static_cast<TNoteTab*>(FindItem(id)); }

    // A new tab after the last one, named with the tab prefix (language text
    // 419 and a blank) and the next number, with the note's access.
    TNoteTab* AddNew();
    // This note's tabs in TabIndex order; with loadFormatedText false the
    // formatted text is not read.
    void LoadTabs(bool loadFormatedText, int maxSize = 0);
    // One tab of this note, added.
    void Load(const QString& ids) override;
    void DeleteItem(TOrvaItem* item, bool toTrash, bool inTransaction,
                    TSQL* asql = nullptr) override;
    using TOrvaItemList::DeleteItem;
    // Stores every tab, in one transaction unless the caller holds one.
    void Store(bool inTransaction);

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    friend class TNoteList;
    // The statement of LoadTabs with the filter it adds to the note's key.
    QString TabFilter(bool loadFormatedText, int maxSize, QString& fields) const;

    TNote* FNote;
};

class TNote : public TOrvaItem {
public:
    explicit TNote(TNoteList* list);
    ~TNote() override;

    TNoteList* NoteList() const;
    // The tab list is made on first use, for the list the note is in then:
    // a note whose tabs are never asked for carries none.
    TNoteTabList& Tabs();
    // Frees the tab list and its tabs (changes not stored are lost); the
    // next Tabs() starts empty.
    void ReleaseTabs() { FTabs.reset(); }
    // The tab list if it was made, else nullptr.
    TNoteTabList* LoadedTabs() const { return FTabs.get(); }
    // Whether Store would write anything of the note or its tabs.
    bool NeedsStore() const;
    // Stores the note, then its loaded tabs, within the caller's transaction.
    void StoreWithTabs();

    int32_t idTree() const { return FidTree; }
    // Moves the note to the tree and gives it the tree's read access.
    void SetidTree(int32_t value);
    void SetidParent(int64_t value) override;

    const QString& Title() const { return FSubject; }
    // Control characters become blanks; the markup is the text with "<" and
    // ">" escaped.
    void SetTitle(const QString& value);
    const QString& TitleHTML() const { return FSubjectHTML; }
    void SetTitleHTML(const QString& value);

    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);
    int32_t IconIndex() const { return FIconIndex; }
    void SetIconIndex(int32_t value);
    int64_t SelectedTab() const { return FSelectedTab; }
    void SetSelectedTab(int64_t value);
    bool Favorite() const { return FFavorite; }
    void SetFavorite(bool value);
    TDateTime LastViewed() const { return FLastViewed; }
    void SetLastViewed(TDateTime value);

    void SetStatusReadOnly(bool value) override;

    void LoadTabs(bool loadFormatedText) { Tabs().LoadTabs(loadFormatedText); }
    QString AllTabsText();
    QString FullText() override;
    // Whether the note is shown as a sticky note on this user's desktop.
    bool IsSticky();

    void Assign(TOrvaItem& item, bool fullCopy) override;
    void LoadFromSQL(TSQL& sql) override;

protected:
    void StoreDefaults() override;
    void BindStore(TSQL& sql) override;
    void BindUserData(TSQL& sql) override;

private:
    friend class TNoteList;
    int32_t FidTree = 0;
    bool FExpanded = true;
    int32_t FIconIndex = 0;
    int64_t FSelectedTab = 0;
    bool FFavorite = false;
    TDateTime FLastViewed = 0;
    std::unique_ptr<TNoteTabList> FTabs;
};

class TNoteList : public TOrvaItemList {
public:
    // The live notes, or with deleted the notes in the trash.
    TNoteList(TDB* db, bool deleted = false);

    TNote* Get(int index) const { return static_cast<TNote*>(TOrvaItemList::Get(index)); }
    TNote* FindNote(int64_t id) { return static_cast<TNote*>(FindItem(id)); }

    int32_t DefaultidAccount() const { return FDefaultidAccount; }
    void SetDefaultidAccount(int32_t value);
    // The tree new notes go to; computed (and created when needed) on first use.
    int32_t DefaultidTree();
    // The read access of a tree (cached for the default tree and the last other one).
    int64_t TreeReadAccess(int32_t idTree);

    // A new note in the default tree as it currently stands (0 until computed).
    TNote* AddNew();
    void LoadAccount(int32_t idAccount);
    // Id and LastChanged of the notes LoadAccount would load, in its order.
    std::vector<TItemSummary> LoadAccountSummaries(int32_t idAccount);
    // Adds the notes of these ids that LoadAccount would load and the list
    // does not hold yet, in one pass over the account's notes.
    void LoadAccountNotes(int32_t idAccount, const std::vector<int64_t>& ids);
    void LoadTree(int32_t idTree);
    void Load(const QString& ids) override;
    // Reloads the tabs of every note; maxSize > 0 skips tabs whose formatted
    // text is longer.
    void LoadTabs(bool loadFormatedText, int maxSize = 0);
    // Reloads the tabs of these notes of the list as LoadTabs does, with one
    // query for up to kTabBatchNotes notes instead of one for each.
    void LoadTabsOf(const std::vector<TNote*>& notes, bool loadFormatedText);
    // Notes whose tabs one query of LoadTabsOf reads.
    static constexpr int kTabBatchNotes = 16;
    // Among the loaded tabs.
    TNoteTab* FindTab(int64_t idTab);

    // Stores the notes that changed (and their tabs), parents first, with
    // progress on the calling thread's status.
    void Store(bool inTransaction);

    std::unique_ptr<TOrvaItem> CreateItem() override;

private:
    // The condition LoadAccount adds to SelectStr: the account's trees.
    QString AccountFilter(int32_t idAccount);

    int32_t FDefaultidAccount = 1;
    int32_t FDefaultidTree = 0;
    int64_t FDefaultTreeAccess = -1;
    int32_t FLastTree = 0;
    int64_t FLastTreeAccess = -1;
};

// Brings notes back after a schema upgrade: the listed notes (comma-separated
// ids) become live, live notes of trees that no longer exist move to idTree
// (0: the default tree of all accounts), and live notes whose parent is not
// a live note become top-level. One transaction; nothing for an empty list.
void RepairNotes(TDB& db, const QString& ids, int32_t idTree);
