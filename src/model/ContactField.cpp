// Field definitions of contacts, contact groups and the custom fields of
// appointments and to-dos: effective types, shown names, address groups,
// loading and storing.
#include "ContactField.h"

#include <algorithm>

#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Utf8Text.h"

namespace {
// Column sizes of ContactFields / TaskFields (bytes).
constexpr int kContactFieldNameBytes = 80;
constexpr int kTaskFieldNameBytes = 60;
constexpr int kFieldValuesBytes = 1000;

// First ids of the built-in address groups. A group covers kAddressParts consecutive ids from its
// head, and BuiltInAddressHead tests each range in turn.
constexpr int32_t kAddressHeads[] = {6, 27, 44, 85};
// Ids that ContactFieldType reports as phone fields, whatever type is stored for them.
constexpr int32_t kPhoneIds[] = {3, 4, 23, 24, 32, 38, 39, 40, 41, 42, 50, 56, 57, 58, 59, 81, 82};
// Ids that count as internet fields. ContactFieldType checks them only after the address, phone
// and stored-address rules, so an id here that lies inside a built-in address range stays an
// address.
constexpr int32_t kInternetIds[] = {5,  11, 12, 13, 14, 18, 25, 26, 33, 34, 35, 36,
                                    49, 51, 52, 53, 54, 55, 61, 62, 63, 83, 84};

// The template deduces the array length, so a table can be passed without a separate count. The
// search is linear, which is enough for tables this short.
template <size_t N>
bool Among(const int32_t (&ids)[N], int32_t id) {
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// Language text of the default name of each built-in address group.
int AddressNameText(int32_t head) {
    // Returns a language text id, or 0 for a head that is not built in; AddressName then falls
    // back to an empty name.
    switch (head) {
        case 6:
            return 616;
        case 27:
            return 617;
        case 44:
            return 618;
        case 85:
            return 619;
        default:
            return 0;
    }
}

// Stored choices are one per line. "\r\n" is turned into "\n" first so that one split works for
// both line ends. Empty text gives an empty list rather than a list holding one empty entry.
QStringList ValuesOfText(const QString& text) {
    QString s = text;
    s.replace("\r\n", "\n");
    return s.isEmpty() ? QStringList() : s.split('\n');
}

// The inverse of ValuesOfText: the choices are joined with "\r\n" and cut to maxBytes by
// Utf8Prefix, so choices beyond the limit are lost when stored.
QByteArray TextOfValues(const QStringList& values, int maxBytes) {
    return Utf8Prefix(values.join("\r\n"), maxBytes);
}
}  // namespace

// Gives the head of the built-in group that contains id, or 0. For example, id 27 gives 27 and id
// 5 gives 0, because every head is above 5.
int32_t BuiltInAddressHead(int32_t id) {
    for (int32_t head : kAddressHeads)
        if (id >= head && id < head + kAddressParts) return head;
    return 0;
}

// The order of the tests sets the result. Built-in address ranges win first, then phones. A stored
// address type on a non-built-in id up to kFirstCustomId becomes text. Then come internet ids and
// the two date fields; anything else keeps its stored type.
TFieldType ContactFieldType(int32_t id, TFieldType stored) {
    if (BuiltInAddressHead(id) != 0) return ftAddress;
    if (Among(kPhoneIds, id)) return ftPhone;
    if (stored == ftAddress && id <= kFirstCustomId) return ftText;
    if (Among(kInternetIds, id)) return ftInternet;
    if (id == kBirthdayField || id == kAnniversaryField) return ftDate;
    return stored;
}

// --- TBaseField ------------------------------------------------------------------

TBaseField::TBaseField(TBaseFieldList* list) : FList(list) {}

TBaseField::~TBaseField() = default;

// Stamps the definition with the current time and marks its row for writing by Store. The setters
// call this only when the new value differs.
void TBaseField::Changed() {
    FLastChanged = Now();
    FModified = true;
}

void TBaseField::SetidField(int32_t value) {
    if (value == FidField) return;
    FidField = value;
    Changed();
}

void TBaseField::SetEnabled(int8_t value) {
    if (value == FEnabled) return;
    FEnabled = value;
    Changed();
}

void TBaseField::SetName(const QString& value) {
    if (value == FName) return;
    FName = value;
    Changed();
}

// The position is this user's own data, so it sets FUserDataModified instead of calling Changed.
// LastChanged stays as it is, and Store writes only the user-data row.
void TBaseField::SetIndex(int32_t value) {
    if (value == FIndex) return;
    FIndex = value;
    FUserDataModified = true;
}

void TBaseField::SetFieldType(TFieldType value) {
    if (value == FFieldType) return;
    FFieldType = value;
    Changed();
}

void TBaseField::SetValues(const QStringList& value) {
    if (value == FValues) return;
    FValues = value;
    Changed();
}

// Goes through the setters, so only values that differ mark the definition changed. FIndex (the
// user's position) is not copied.
void TBaseField::Assign(const TBaseField& field) {
    SetidField(field.FidField);
    SetName(field.FName);
    SetFieldType(field.FFieldType);
    SetValues(field.FValues);
    SetEnabled(field.FEnabled);
}

// The definition row and the user's position are written separately, and each write happens only
// when its own flag is set. UpdateOrInsert is given the list's SQL and a binder that fills the
// parameters. Each flag is cleared after its write.
void TBaseField::Store() {
    TDB& db = *FList->DB();
    if (FModified) {
        UpdateOrInsert(db, FList->FUpdateSQL, FList->FInsertSQL,
                       [this](TSQL& sql) { BindStore(sql); });
        FModified = false;
    }
    if (FUserDataModified) {
        UpdateOrInsert(
            db,
            QString("update %1 set FieldIndex=:P0 where idField=:P1").arg(FList->FUserDataTable),
            QString("insert into %1 (FieldIndex,idField) values(:P0,:P1)")
                .arg(FList->FUserDataTable),
            [this](TSQL& sql) {
                sql.Param(0).SetInteger(FIndex);
                sql.Param(1).SetInteger(FidField);
            });
        FUserDataModified = false;
    }
}

// --- TContactField ---------------------------------------------------------------

TContactField::TContactField(TContactFieldList* list) : TBaseField(list) {}

// The static_cast holds because a TContactField is constructed only with a TContactFieldList.
TContactFieldList* TContactField::FieldList() const {
    return static_cast<TContactFieldList*>(FList);
}

// The effective type comes from the id as well as the stored type; for example, id 3 reads as a
// phone even when ftText is stored.
TFieldType TContactField::FieldType() const {
    return ContactFieldType(FidField, FFieldType);
}

// Gives the head id of the field's address group, or 0 for a non-address field. A stored FidParent
// wins; otherwise a built-in range gives its head. Otherwise the code walks down through
// consecutive address ids. For example, with address fields 1000, 1001 and 1002 and no stored
// parents, 1002 steps to 1001, then to 1000, and stops when 999 is not found, giving 1000.
int32_t TContactField::idParent() const {
    if (FidParent != 0) return FidParent;
    if (FieldType() != ftAddress) return 0;
    int32_t parent = BuiltInAddressHead(FidField);
    if (parent == 0) {
        // The group starts at the lowest of the consecutive address ids below.
        parent = FidField;
        // The walk is bounded by the number of definitions. It reads the lower field's raw
        // FidParent rather than calling idParent, so it does not recurse.
        for (int steps = 0; FList && steps < FList->Count(); ++steps) {
            const TBaseField* lower = FList->FindField(parent - 1);
            if (!lower || lower->FieldType() != ftAddress) break;
            const int32_t lowerParent = static_cast<const TContactField*>(lower)->FidParent;
            parent = lowerParent != 0 ? lowerParent : parent - 1;
            if (lowerParent != 0) break;
        }
    }
    // Caches the result without calling Changed, so later calls return at the first test.
    // BindStore writes idParent(), so the cached head is saved with the row.
    FidParent = parent;
    return FidParent;
}

void TContactField::SetidParent(int32_t value) {
    if (value == FidParent) return;
    FidParent = value;
    Changed();
}

// Gives this field itself when it is the head. It gives nullptr when there is no list or no
// definition carries the head id.
TContactField* TContactField::Head() const {
    const int32_t head = idParent();
    if (head == FidField) return const_cast<TContactField*>(this);
    return FList ? static_cast<TContactField*>(FList->FindField(head)) : nullptr;
}

// The group's name is the head's own stored name. When that is empty, a built-in group uses its
// language text; a custom group without a head name gives an empty name.
QString TContactField::AddressName() const {
    const int32_t head = idParent();
    if (head == 0) return QString();
    const TContactField* h = Head();
    if (h && !h->FName.isEmpty()) return h->FName;
    const int text = AddressNameText(head);
    return text != 0 ? GetText(text) : QString();
}

// Renames the head through the base setter, so the prefix stripping in TContactField::SetName is
// skipped.
void TContactField::SetAddressName(const QString& value) {
    if (TContactField* head = Head()) head->TBaseField::SetName(value);
}

// The notes field always shows language text 226. The head's stored name is the group name, so it
// is not used as the field's own name. Empty names fall back to text FidField+250 for built-in
// ids, and then to the text for the part offset (+256). Custom groups put the group name in front,
// for example "Home" plus the part text.
QString TContactField::Name() const {
    if (FidField == kNotesField) return GetText(226);
    const bool address = FieldType() == ftAddress;
    const int32_t parent = address ? idParent() : 0;
    QString name = address && parent == FidField ? QString() : FName;
    if (name.isEmpty() && FidField < kFirstCustomId) name = GetText(FidField + 250);
    if (name.isEmpty() && address && FidField - parent >= 0 && FidField - parent < kAddressParts)
        name = GetText(FidField - parent + 256);
    if (address && parent >= kFirstCustomId) name = (AddressName() + ' ' + name).trimmed();
    return name;
}

// The inverse of Name. It strips a leading group name, and clears the name when what is left
// equals the default text for the part. This keeps the stored name empty for parts that show their
// default. For example, "Home Street" under group "Home" becomes "Street", and is then cleared if
// that is the part's default text.
void TContactField::SetName(const QString& value) {
    QString name = value;
    if (FieldType() == ftAddress) {
        const int32_t parent = idParent();
        const QString address = AddressName();
        if (!address.isEmpty() && name.startsWith(address))
            name = name.mid(address.size()).trimmed();
        if (FidField - parent >= 0 && FidField - parent < kAddressParts &&
            name == GetText(FidField - parent + 256))
            name.clear();
    }
    TBaseField::SetName(name);
}

void TContactField::SetTaskCategory(int32_t value) {
    if (value == FTaskCategory) return;
    FTaskCategory = value;
    Changed();
}

void TContactField::SetShowAtBottom(bool value) {
    if (value == FShowAtBottom) return;
    FShowAtBottom = value;
    Changed();
}

// Contact-only properties are copied only from another TContactField; a task-field source copies
// the base values alone. FidParent is copied raw, not through idParent.
void TContactField::Assign(const TBaseField& field) {
    TBaseField::Assign(field);
    if (auto* f = dynamic_cast<const TContactField*>(&field)) {
        SetidParent(f->FidParent);
        SetTaskCategory(f->FTaskCategory);
        SetShowAtBottom(f->FShowAtBottom);
    }
}

// The column order must match FLoadFields in the TContactFieldList constructor.
void TContactField::LoadFromSQL(TSQL& sql) {
    // idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,ShowAtBottom,
    // FieldIndex,FieldValues
    FidField = sql.Field(0).AsInteger();
    FidParent = sql.Field(1).AsInteger();
    FLastChanged = sql.Field(2).AsDateTime();
    FEnabled = int8_t(sql.Field(3).AsInteger());
    FName = sql.Field(4).AsUTF8String();
    const int type = sql.Field(5).AsInteger();
    // A stored type outside ftText..ftCheckList is read as text.
    FFieldType = type >= ftText && type <= ftCheckList ? TFieldType(type) : ftText;
    // The first-name, last-name and company fields are always text, whatever is stored.
    if (FidField == kFirstNameField || FidField == kLastNameField || FidField == kCompanyField)
        FFieldType = ftText;
    // A null TaskCategory becomes -1; Contact.h's comment on StoreDateField says a definition with
    // category -1 makes no yearly events.
    FTaskCategory = sql.Field(6).IsNull() ? -1 : sql.Field(6).AsInteger();
    FShowAtBottom = sql.Field(7).AsInteger() == 1;
    // A null FieldIndex keeps the row position that Load set before this call.
    if (!sql.Field(8).IsNull()) FIndex = sql.Field(8).AsInteger();
    FValues = ValuesOfText(sql.Field(9).AsUTF8String());
    FModified = false;
    FUserDataModified = false;
}

// The parameter order must match the placeholders of FUpdateSQL and FInsertSQL, with idField last
// for the where clause.
void TContactField::BindStore(TSQL& sql) {
    // LastChanged,Enabled,Name,GrIndex,FieldType,TaskCategory,ShowAtBottom,FieldValues,
    // idParent,idField
    sql.Param(0).SetDateTime(FLastChanged);
    sql.Param(1).SetInteger(FEnabled);
    sql.Param(2).SetBytes(Utf8Prefix(FName, kContactFieldNameBytes));
    // The sign of GrIndex separates group definitions from contact definitions; it is matched by
    // FSelectStr in the TContactFieldList constructor.
    sql.Param(3).SetInteger(FieldList()->Group() ? -1 : 0);
    sql.Param(4).SetInteger(FFieldType);
    sql.Param(5).SetInteger(FTaskCategory);
    sql.Param(6).SetInteger(FShowAtBottom ? 1 : 0);
    sql.Param(7).SetBytes(TextOfValues(FValues, kFieldValuesBytes));
    sql.Param(8).SetInteger(idParent());
    sql.Param(9).SetInteger(FidField);
}

// --- TTaskField ------------------------------------------------------------------

void TTaskField::LoadFromSQL(TSQL& sql) {
    // idField,LastChanged,Name,FieldIndex,FieldType,FieldValues
    FidField = sql.Field(0).AsInteger();
    FLastChanged = sql.Field(1).AsDateTime();
    FName = sql.Field(2).AsUTF8String();
    if (!sql.Field(3).IsNull()) FIndex = sql.Field(3).AsInteger();
    const int type = sql.Field(4).AsInteger();
    FFieldType = type >= ftText && type <= ftCheckList ? TFieldType(type) : ftText;
    FValues = ValuesOfText(sql.Field(5).AsUTF8String());
    // Task-field rows have no Enabled column, so every task field loads enabled.
    FEnabled = 1;
    FModified = false;
    FUserDataModified = false;
}

// The order matches the placeholders of TTaskFieldList's FUpdateSQL and FInsertSQL; ItemType keeps
// each definition with its appointment or to-do list.
void TTaskField::BindStore(TSQL& sql) {
    // ItemType,LastChanged,Name,FieldType,FieldValues,idField
    sql.Param(0).SetInteger(static_cast<TTaskFieldList*>(FList)->ItemType());
    sql.Param(1).SetDateTime(FLastChanged);
    sql.Param(2).SetBytes(Utf8Prefix(FName, kTaskFieldNameBytes));
    sql.Param(3).SetInteger(FFieldType);
    sql.Param(4).SetBytes(TextOfValues(FValues, kFieldValuesBytes));
    sql.Param(5).SetInteger(FidField);
}

// --- TBaseFieldList --------------------------------------------------------------

TBaseFieldList::TBaseFieldList(TDB* db) : FDB(db) {}

TBaseFieldList::~TBaseFieldList() = default;

// Rebuilds the list from the rows. A stored notes row is skipped and a single notes entry is
// appended instead: enabled, with LastChanged 0 and the last position. Arrange then restores the
// ordering the index lookups rely on.
void TBaseFieldList::Load(const QString& sqlText) {
    FItems.clear();
    TSQL* sql = FDB->ExecReadSQL(sqlText);
    {
        TResultSetGuard rows(*sql);
        for (int position = 0; !sql->Eof(); sql->Next(), ++position) {
            std::unique_ptr<TBaseField> field = CreateField();
            // Without a position of this user's own, the field keeps the shared order.
            field->FIndex = position;
            field->LoadFromSQL(*sql);
            if (FNotesField != 0 && field->FidField == FNotesField) continue;
            FItems.push_back(std::move(field));
        }
    }
    if (FNotesField != 0) {
        std::unique_ptr<TBaseField> notes = CreateField();
        notes->FidField = FNotesField;
        notes->FEnabled = 1;
        notes->FLastChanged = 0;
        notes->FIndex = int32_t(FItems.size());
        FItems.push_back(std::move(notes));
    }
    Arrange();
}

// The where clause is added only when FSelectStr is not empty.
void TBaseFieldList::LoadAll() {
    Load(QString("select %1 from %2%3 order by %4")
             .arg(FLoadFields, FLoadTable,
                  FSelectStr.isEmpty() ? QString() : " where " + FSelectStr, FOrderBy));
}

// Only enabled rows; FSelectStr is added with "and".
void TBaseFieldList::LoadEnabled() {
    Load(QString("select %1 from %2 where Enabled>0%3 order by %4")
             .arg(FLoadFields, FLoadTable, FSelectStr.isEmpty() ? QString() : " and " + FSelectStr,
                  FOrderBy));
}

// Keeps the invariant that the first FEnabledCount entries are the enabled ones. The order within
// each block is kept, and the notes field ends the enabled block or, when disabled, the list. For
// example, [A, N(notes), B(disabled), C] partitions to [A, C, N, B] with a count of 3. N is taken
// out and put back at position 2.
void TBaseFieldList::Arrange() {
    std::stable_partition(FItems.begin(), FItems.end(), [this](const auto& f) {
        return f->IsEnabled() && f->FidField != FNotesField;
    });
    FEnabledCount = int(
        std::count_if(FItems.begin(), FItems.end(), [](const auto& f) { return f->IsEnabled(); }));
    if (FNotesField == 0) return;
    // The notes field closes the enabled block.
    auto notes = std::find_if(FItems.begin(), FItems.end(),
                              [this](const auto& f) { return f->FidField == FNotesField; });
    if (notes == FItems.end()) return;
    std::unique_ptr<TBaseField> owned = std::move(*notes);
    FItems.erase(notes);
    const int at = (*owned).IsEnabled() ? FEnabledCount - 1 : int(FItems.size());
    FItems.insert(FItems.begin() + at, std::move(owned));
}

// With enabledOnly the scan covers only the enabled block at the front, which depends on Arrange
// having been run.
int TBaseFieldList::IndexOfField(int32_t id, bool enabledOnly) const {
    const int count = enabledOnly ? FEnabledCount : Count();
    for (int i = 0; i < count; ++i)
        if (FItems[size_t(i)]->FidField == id) return i;
    return -1;
}

TBaseField* TBaseFieldList::FindField(int32_t id) const {
    const int index = IndexOfField(id, false);
    return index < 0 ? nullptr : Get(index);
}

int TBaseFieldList::IndexOfFieldByName(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->Name() == name) return i;
    return -1;
}

// The ids of the enabled block, notes included, in shown order and joined by commas.
QString TBaseFieldList::GetEnabledID() const {
    QStringList ids;
    for (int i = 0; i < FEnabledCount; ++i) ids << QString::number(Get(i)->FidField);
    return ids.join(',');
}

// Draws random ids until one is at least kFirstCustomField and not used by any definition of this
// list.
int32_t TBaseFieldList::NewFieldId() const {
    for (;;) {
        const int32_t id = RandomInt31();
        if (id >= kFirstCustomField && !FindField(id)) return id;
    }
}

// Append does not call Arrange; the callers here follow it with Enable, which does.
int TBaseFieldList::Append(std::unique_ptr<TBaseField> field) {
    FItems.push_back(std::move(field));
    return Count() - 1;
}

// Erasing the unique_ptr destroys the definition, so pointers to it must not be kept.
void TBaseFieldList::Remove(int index) {
    FItems.erase(FItems.begin() + index);
    Arrange();
}

// Moves the field to the end of the enabled block, just before notes. Its position becomes one
// more than the highest position among the other enabled non-notes fields, unless it was already
// enabled with a higher one. For example, with the others at 0, 1 and 2, a disabled field at
// position 7 gets 3. Returns its new place in the list.
int TBaseFieldList::Enable(int index) {
    TBaseField* field = Get(index);
    // After every other enabled field (the notes field stays last).
    int32_t last = -1;
    for (int i = 0; i < FEnabledCount; ++i) {
        const TBaseField* f = Get(i);
        if (f != field && f->FidField != FNotesField) last = std::max(last, f->FIndex);
    }
    // A field that reads as enabled but sits outside the enabled block is treated as newly
    // enabled.
    const bool wasEnabled = field->IsEnabled() && index < FEnabledCount;
    if (!wasEnabled || field->FIndex <= last) field->SetIndex(last + 1);
    if (!field->IsEnabled()) {
        field->FEnabled = 1;
        field->Changed();
    }
    std::unique_ptr<TBaseField> owned = std::move(FItems[size_t(index)]);
    FItems.erase(FItems.begin() + index);
    // The insertion point is taken after the erase, so it follows the last enabled non-notes entry
    // that remains.
    int at = 0;
    for (int i = 0; i < Count(); ++i)
        if (Get(i)->IsEnabled() && Get(i)->FidField != FNotesField) at = i + 1;
    FItems.insert(FItems.begin() + at, std::move(owned));
    Arrange();
    return IndexOfField(field->FidField, false);
}

// The lookup is by id when one is given, else by shown name, so a repeated name reuses that
// definition and renames nothing. A new definition gets a random custom id. In every case the
// field ends up enabled.
int TBaseFieldList::AddField(const QString& aName, int32_t aid) {
    int index = aid != 0 ? IndexOfField(aid, false) : IndexOfFieldByName(aName);
    if (index < 0) {
        std::unique_ptr<TBaseField> field = CreateField();
        field->FidField = aid != 0 ? aid : NewFieldId();
        field->FName = aName;
        field->Changed();
        index = Append(std::move(field));
    } else if (!aName.isEmpty()) {
        Get(index)->SetName(aName);
    }
    return Enable(index);
}

// Custom fields are matched by shown name, since their ids differ between databases; built-in ids
// are matched by id. An existing match is only enabled, never overwritten from the copy.
int TBaseFieldList::AddField(const TBaseField& field) {
    int index = field.FidField >= kFirstCustomField ? IndexOfFieldByName(field.Name())
                                                    : IndexOfField(field.FidField, false);
    if (index < 0) {
        std::unique_ptr<TBaseField> copy = CreateField();
        copy->Assign(field);
        copy->Changed();
        index = Append(std::move(copy));
    }
    return Enable(index);
}

QString TBaseFieldList::DeleteSQL() const {
    return QString("delete from %1 where idField=:P0").arg(FDeleteTable);
}

// The notes field is never deleted. Built-in fields are only disabled and stay in the list, and
// SetEnabled marks them for writing. Custom fields leave the list, and their row is deleted only
// when deleteInDB is set.
void TBaseFieldList::DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) {
    const int index = IndexOfField(idField, false);
    if (index < 0 || idField == FNotesField) return;
    Get(index)->SetEnabled(0);
    if (idField < kFirstCustomField) {
        Arrange();
        return;
    }
    Remove(index);
    if (deleteInDB) FDB->ExecWriteSQL(1, DeleteSQL(), idField, inTransaction);
}

// Uses transaction 1 of its own unless the caller already holds one. The synthetic notes entry is
// not written when the list has a notes field.
void TBaseFieldList::Store(bool inTransaction) {
    if (!inTransaction) FDB->StartTransaction(1);
    for (auto& field : FItems)
        if (field->FidField != FNotesField || FNotesField == 0) field->Store();
    if (!inTransaction) FDB->CommitTransaction(1);
}

// --- TContactFieldList -----------------------------------------------------------

TContactFieldList::TContactFieldList(TDB* db, bool group) : TBaseFieldList(db), FGroup(group) {
    FLoadTable = "ContactFieldFullView";
    FLoadFields =
        "idField,idParent,LastChanged,Enabled,Name,FieldType,TaskCategory,ShowAtBottom,"
        "FieldIndex,FieldValues";
    // Contact and group definitions share one table and are told apart by the sign of GrIndex.
    FSelectStr = group ? "GrIndex<0" : "GrIndex>=0";
    // The user's own order comes first, then the default order.
    FOrderBy = "FieldIndex,DefFieldIndex";
    FUpdateSQL =
        "update ContactFields set LastChanged=:P0,Enabled=:P1,Name=:P2,GrIndex=:P3,FieldType=:P4,"
        "TaskCategory=:P5,ShowAtBottom=:P6,FieldValues=:P7,idParent=:P8 where idField=:P9";
    FInsertSQL =
        "insert into ContactFields (LastChanged,Enabled,Name,GrIndex,FieldType,TaskCategory,"
        "ShowAtBottom,FieldValues,idParent,idField) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9)";
    FUserDataTable = "ContactFieldUserDataView";
    FDeleteTable = "ContactFields";
    FNotesField = kNotesField;
    // Loads every definition, disabled ones included.
    LoadAll();
}

std::unique_ptr<TBaseField> TContactFieldList::CreateField() {
    return std::make_unique<TContactField>(this);
}

// Address fields are matched by group name, other fields by shown name; an empty name never
// matches.
int TContactFieldList::IndexOfField(const QString& name, TFieldType fieldType,
                                    bool enabledOnly) const {
    if (name.isEmpty()) return -1;
    const int count = enabledOnly ? EnabledCount() : Count();
    for (int i = 0; i < count; ++i) {
        const TContactField* f = Get(i);
        if (f->FieldType() != fieldType) continue;
        if ((fieldType == ftAddress ? f->AddressName() : f->Name()) == name) return i;
    }
    return -1;
}

// Asking for an address field adds or enables a whole address group under that name.
int TContactFieldList::AddField(const QString& aName, TFieldType aFieldType) {
    if (aFieldType == ftAddress) return AddAddress(aName, 0);
    int index = IndexOfField(aName, aFieldType, false);
    if (index < 0) {
        auto field = std::make_unique<TContactField>(this);
        field->FidField = NewFieldId();
        field->FName = aName;
        field->FFieldType = aFieldType;
        field->Changed();
        index = Append(std::move(field));
    }
    return Enable(index);
}

// An address field inside its group's kAddressParts range is mapped to the same offset under the
// target group, which is found or made by name. Built-in heads keep their id; a custom head gets a
// new group. For example, a source field at head+2 gives the index of newHead+2. An extra address
// field is added to the target group with its stored name.
int TContactFieldList::AddField(const TBaseField& field) {
    const auto& f = static_cast<const TContactField&>(field);
    if (f.FieldType() != ftAddress) return TBaseFieldList::AddField(field);
    const int32_t head = f.idParent();
    if (f.FidField >= head && f.FidField < head + kAddressParts) {
        // A part of the five: the group is found or made by its name.
        const int at = AddAddress(f.AddressName(), head < kFirstCustomField ? head : 0);
        const int32_t newHead = Get(at)->idField();
        return IndexOfField(newHead + (f.FidField - head), false);
    }
    const int at = AddAddress(f.AddressName(), head < kFirstCustomField ? head : 0);
    return AddAddressField(f.StoredName(), Get(at)->idField(),
                           f.FidField < kFirstCustomField ? f.FidField : 0);
}

// The head comes from aid, else from an existing group of this name, else from a new random id.
// Then each of the group's ids is made if missing, typed as an address and enabled. Enable
// reorders the list, so each index is looked up again. The result is the head's index.
int TContactFieldList::AddAddress(const QString& aName, int32_t aid) {
    int32_t head = aid;
    if (head == 0) {
        const int existing = IndexOfField(aName, ftAddress, false);
        if (existing >= 0 && Get(existing)->IsAddressHead()) head = Get(existing)->idField();
    }
    if (head == 0) {
        // Seven free ids: the group's five and one on each side, so that the
        // group does not run into a neighbour's.
        for (bool free = false; !free;) {
            head = NewFieldId();
            free = true;
            for (int32_t id = head - 1; id <= head + kAddressParts; ++id)
                if (FindField(id)) free = false;
        }
    }
    for (int32_t id = head; id < head + kAddressParts; ++id) {
        int index = IndexOfField(id, false);
        if (index < 0) {
            auto field = std::make_unique<TContactField>(this);
            field->FidField = id;
            field->FFieldType = ftAddress;
            field->FidParent = head;
            field->Changed();
            index = Append(std::move(field));
        }
        TContactField* field = Get(index);
        field->SetFieldType(ftAddress);
        // Only the head carries the group name, and it is set through the base setter so it is
        // stored as given.
        if (id == head && !aName.isEmpty() && aName != field->AddressName())
            field->TBaseField::SetName(aName);
        Enable(index);
    }
    return IndexOfField(head, false);
}

// Within one group, a field matches by stored name or by shown name, so "Street" and "Home Street"
// both find the same field.
int TContactFieldList::IndexOfAddressField(const QString& aName, int32_t aidParent,
                                           bool enabledOnly) const {
    const int count = enabledOnly ? EnabledCount() : Count();
    for (int i = 0; i < count; ++i) {
        const TContactField* f = Get(i);
        if (f->FieldType() == ftAddress && f->idParent() == aidParent &&
            (f->StoredName() == aName || f->Name() == aName))
            return i;
    }
    return -1;
}

// With aid the field is found by id; otherwise by name within the group. A new field gets a random
// id and the given head.
int TContactFieldList::AddAddressField(const QString& aName, int32_t aidParent, int32_t aid) {
    int index = aid != 0 ? IndexOfField(aid, false) : IndexOfAddressField(aName, aidParent, false);
    if (index < 0) {
        auto field = std::make_unique<TContactField>(this);
        field->FidField = aid != 0 ? aid : NewFieldId();
        field->FFieldType = ftAddress;
        field->FidParent = aidParent;
        field->FName = aName;
        field->Changed();
        index = Append(std::move(field));
    }
    return Enable(index);
}

// Deleting a head deletes the whole group: every field is disabled, and the custom ids are
// removed. The ids are collected first because removal shifts the positions.
void TContactFieldList::DeleteField(int32_t idField, bool deleteInDB, bool inTransaction) {
    TContactField* field = FindField(idField);
    if (!field) return;
    if (field->IsAddressHead()) {
        // The whole group, its extra fields included.
        std::vector<int32_t> ids;
        for (int i = 0; i < Count(); ++i)
            if (Get(i)->FieldType() == ftAddress && Get(i)->idParent() == idField)
                ids.push_back(Get(i)->idField());
        for (int32_t id : ids) {
            if (TContactField* part = FindField(id)) part->SetEnabled(0);
            if (id >= kFirstCustomField) TBaseFieldList::DeleteField(id, deleteInDB, inTransaction);
        }
        Arrange();
        return;
    }
    // A non-head part of a group's first kAddressParts ids is only disabled and stays in the list,
    // so the group keeps all its parts.
    const int32_t head = field->idParent();
    if (field->FieldType() == ftAddress && idField > head && idField < head + kAddressParts) {
        field->SetEnabled(0);
        Arrange();
        return;
    }
    TBaseFieldList::DeleteField(idField, deleteInDB, inTransaction);
}

// --- TTaskFieldList --------------------------------------------------------------

TTaskFieldList::TTaskFieldList(TDB* db, TItemType itemType)
    : TBaseFieldList(db), FItemType(itemType) {
    FLoadTable = "TaskFieldFullView";
    FLoadFields = "idField,LastChanged,Name,FieldIndex,FieldType,FieldValues";
    FUpdateSQL =
        "update TaskFields set ItemType=:P0,LastChanged=:P1,Name=:P2,FieldType=:P3,"
        "FieldValues=:P4 where idField=:P5";
    FInsertSQL =
        "insert into TaskFields (ItemType,LastChanged,Name,FieldType,FieldValues,idField) "
        "values(:P0,:P1,:P2,:P3,:P4,:P5)";
    // Appointment and to-do definitions share the TaskFields tables and are separated by ItemType.
    FSelectStr = QString("ItemType=%1").arg(int(itemType));
    FOrderBy = "FieldIndex";
    FUserDataTable = "TaskFieldUserDataView";
    FDeleteTable = "TaskFields";
    // Loads every definition of this item type; each comes in enabled.
    LoadAll();
}

// The only factory for this list, so every entry here is a TTaskField, which
// TTaskField::BindStore's cast of FList relies on.
std::unique_ptr<TBaseField> TTaskFieldList::CreateField() {
    return std::make_unique<TTaskField>(this);
}
