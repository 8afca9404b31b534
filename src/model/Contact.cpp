// Contacts, contact groups and their lists: values by field, the field-data
// string, pictures, avatar colours, group membership and storing.
#include "Contact.h"

#include <chrono>
#include <mutex>

#include "Calendar.h"
#include "Category.h"
#include "DB.h"
#include "ItemKinds.h"
#include "LngConst.h"
#include "Status.h"
#include "Task.h"
#include "TextTags.h"
#include "Utf8Text.h"

namespace {
// The 32-bit generator of avatar colours: seed * 134775813 + 1; a draw below
// n is the high half of n * seed.
struct TColorRandom {
    uint32_t Seed;
    uint32_t Below(uint32_t n) {
        // The seed wraps around in 32 bits, so the sequence depends only on the starting seed.
        Seed = Seed * 134775813u + 1u;
        // Scaling by n and keeping the high 32 bits gives a value from 0 to n-1.
        return uint32_t((uint64_t(n) * Seed) >> 32);
    }
    uint32_t Color() {
        // The parts are drawn in order and each lies from 25 to 224. Example: draws 0, 100 and 199
        // give 25*65536 + 125*256 + 224 = 1670624.
        const uint32_t first = Below(200), second = Below(200), third = Below(200);
        return (first + 25) * 65536 + (second + 25) * 256 + (third + 25);
    }
};

// Colours of new contacts come from one generator for the process, seeded
// from the clock on first use.
uint32_t NewAvatarColor() {
    // Both statics are set up once; the lock keeps concurrent calls from interleaving their seed
    // updates.
    static std::mutex lock;
    static TColorRandom random{
        uint32_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::lock_guard guard(lock);
    return random.Color();
}

bool IsNameField(int32_t id) {
    // These fields make up the subject, so a change to any of them calls RecomputeSubject.
    return id == kFirstNameField || id == kLastNameField || id == kCompanyField ||
           id == kGroupNameField;
}

// Right-trims blanks and line breaks.
QString TrimEnd(const QString& text) {
    // Only trailing blanks and line breaks go; leading ones stay.
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isSpace()) --n;
    return text.left(n);
}

void SortUnique(QStringList& ids) {
    // Ids are strings here, so the order is by text: "10" sorts before "9".
    ids.sort();
    ids.removeDuplicates();
}
}  // namespace

TPictureFormat PictureFormatOf(const QByteArray& data) {
    // Fewer than 4 bytes are no picture; then the GIF, JPEG and bitmap signatures are checked and
    // anything else is pfNone.
    if (data.size() < 4) return pfNone;
    if (data.startsWith("GIF")) return pfGif;
    if (uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8) return pfJpeg;
    if (data.startsWith("BM")) return pfBitmap;
    return pfNone;
}

uint32_t AvatarColorOfId(int64_t id) {
    // The id seeds a fresh generator, so one id gives the same colour each time.
    TColorRandom random{uint32_t(uint64_t(id))};
    return random.Color();
}

// --- TContact ---------------------------------------------------------------------

TContact::TContact(TContactList* list) : TContact(list, itContact) {}

TContact::TContact(TContactList* list, TItemType kind) : TOrvaItem(list, kind) {
    if (list) FidAccount = list->DefaultidAccount();
    // Each new contact draws the next colour of the process-wide generator.
    FAvaColor = NewAvatarColor();
}

TContact::~TContact() = default;

TContactList* TContact::ContactList() const {
    return static_cast<TContactList*>(FList);
}

TContactFieldList& TContact::Fields() const {
    return ContactList()->Fields();
}

const TContact::TValue* TContact::ValueOf(int32_t id) const {
    auto it = FValues.find(id);
    return it == FValues.end() ? nullptr : &it->second;
}

QString TContact::GetField(int index) const {
    if (index < 0 || index >= Fields().Count()) return QString();
    const TContactField* field = Fields().Get(index);
    // The kept value of a disabled field shows again once the field is in use.
    if (!field->IsEnabled()) return QString();
    const TValue* value = ValueOf(field->idField());
    const QStringList& choices = field->Values();
    // A Yes/No field without a value shows its second choice; other fields show nothing.
    if (!value || value->Text.isEmpty())
        return field->StoredFieldType() == ftYesNo ? choices.value(1) : QString();
    const QString& text = value->Text;
    // Stored "1" shows the second choice and anything else the first; value() gives an empty
    // string for a missing choice.
    if (field->StoredFieldType() == ftYesNo)
        return text == "1" ? choices.value(1) : choices.value(0);
    // A check box with any stored text shows one fixed language text.
    if (field->FieldType() == ftCheckBox) return GetTextPart(27, 0);
    // A combo value no longer among the choices shows empty.
    if (field->StoredFieldType() == ftComboBox) return choices.contains(text) ? text : QString();
    // Check-list items are trimmed, kept only while still a choice, and shown joined with ", ".
    if (field->StoredFieldType() == ftCheckList) {
        QStringList items;
        for (const QString& item : text.split(','))
            if (choices.contains(item.trimmed())) items << item.trimmed();
        return items.join(", ");
    }
    return text;
}

QString TContact::GetFieldHTML(int index) const {
    if (index < 0 || index >= Fields().Count()) return QString();
    const TContactField* field = Fields().Get(index);
    // Only enabled text fields have their own markup; every other field gives its plain form.
    if (field->StoredFieldType() != ftText || !field->IsEnabled()) return GetField(index);
    const TValue* value = ValueOf(field->idField());
    return value ? value->HTML : QString();
}

QString TContact::GetFieldByID(int32_t id) {
    switch (id) {
        case kGroupNamesValue:
            return GroupNames();
        case kAttachmentNamesValue:
            return FAttachmentNames;
        case kCreatedValue:
            return DateTimeToStr(FCreated);
        case kLastChangedValue:
            return DateTimeToStr(FLastChanged);
        case kTagsValue:
            return Tags();
        default:
            // Derived values are answered here; any other id goes through the field list to
            // GetField.
            return GetField(Fields().IndexOfField(id, false));
    }
}

QString TContact::GetFieldByIDHTML(int32_t id) {
    if (id == kTagsValue) return TagsHTML();
    // The derived values other than tags have no markup form and come back as plain text.
    if (id >= kGroupNamesValue && id <= kLastChangedValue) return GetFieldByID(id);
    return GetFieldHTML(Fields().IndexOfField(id, false));
}

bool TContact::SetValue(int index, const QString& value, bool html) {
    // An index out of range or a contact read-only over the network changes nothing and returns
    // false.
    if (NetworkReadOnly() || index < 0 || index >= Fields().Count()) return false;
    TContactField* field = Fields().Get(index);
    const int32_t id = field->idField();
    QString v = value;
    switch (field->FieldType()) {
        case ftDate: {
            // A date is parsed and rewritten as standard date text, so one date typed two ways
            // compares equal.
            const TDateTime date = ParseDateText(html ? MarkupToText(v) : v);
            v = DateText(date);
            break;
        }
        case ftYesNo:
            // The first choice's text is stored as "0", any other nonempty text as "1".
            if (!v.isEmpty()) v = v == field->Values().value(0) ? "0" : "1";
            break;
        case ftCheckList:
            // A plain check list keeps only known choices, joined with a bare comma; markup input
            // is kept as given.
            if (!html) {
                QStringList items;
                for (const QString& item : v.split(','))
                    if (field->Values().contains(item.trimmed())) items << item.trimmed();
                v = items.join(',');
            }
            break;
        default:
            break;
    }
    // Notes keep control characters; every other field has them blanked.
    if (id != kNotesField) v = BlankControls(v);
    const QString text = html ? MarkupToText(v) : v;
    const QString markup = html ? v : TextToTitleMarkup(v);
    // A plain value that reads the same keeps the stored markup (and its formatting).
    const TValue* old = ValueOf(id);
    // Markup input is compared by markup and plain input by text; an unchanged value returns false
    // before DoBeforeChange.
    if (html ? (old ? old->HTML : QString()) == markup : (old ? old->Text : QString()) == text)
        return false;
    DoBeforeChange();
    // An empty value removes the entry, so for IsEmpty, IsEqual and FieldsData a missing entry is
    // an empty field.
    if (markup.isEmpty())
        FValues.erase(id);
    else
        FValues[id] = TValue{text, markup};
    Changed();
    if (IsNameField(id)) RecomputeSubject();
    return true;
}

bool TContact::SetField(int index, const QString& value) {
    return SetValue(index, value, false);
}

bool TContact::SetFieldHTML(int index, const QString& value) {
    return SetValue(index, value, true);
}

bool TContact::SetValueByID(int32_t id, const QString& value, bool html) {
    TContactField* field = Fields().FindField(id);
    // An unknown id, or a contact read-only over the network, is refused.
    if (!field || NetworkReadOnly()) return false;
    // A disabled field is brought into use only for a nonempty value; the index is looked up after
    // AddField because the field's place may have changed.
    if (!field->IsEnabled()) {
        if (value.isEmpty()) return false;
        Fields().AddField(QString(), id);
    }
    const bool changed = SetValue(Fields().IndexOfField(id, false), value, html);
    // Changed date ids are remembered so StoreDateFields rewrites only their events.
    if (changed && field->StoredFieldType() == ftDate) FChangedDates.insert(id);
    return changed;
}

bool TContact::SetFieldByID(int32_t id, const QString& value) {
    return SetValueByID(id, value, false);
}

bool TContact::SetFieldByIDHTML(int32_t id, const QString& value) {
    return SetValueByID(id, value, true);
}

void TContact::RecomputeSubject() {
    const auto text = [this](int32_t id) {
        const TValue* v = ValueOf(id);
        return v ? v->Text : QString();
    };
    QString subject;
    if (IsGroup()) {
        subject = text(kGroupNameField);
    } else {
        // First and last name are joined by a space and trimmed, so a first name alone stands by
        // itself; with both empty the company is used.
        subject = (text(kFirstNameField) + ' ' + text(kLastNameField)).trimmed();
        if (subject.isEmpty()) subject = text(kCompanyField);
    }
    if (subject == FSubject) return;
    FSubject = subject;
    FSubjectHTML = TextToTitleMarkup(subject);
    // The flag makes StoreDateFields rewrite every date event, since their titles carry the
    // subject.
    FSubjectChanged = true;
}

void TContact::SetFullName(const QString& value) {
    const QString text = value.trimmed();
    // The split is at the second space when there is one, else at the first: "A B C" gives "A B"
    // and "C", "A B" gives "A" and "B".
    qsizetype at = text.indexOf(' ');
    if (at >= 0) {
        const qsizetype second = text.indexOf(' ', at + 1);
        if (second >= 0) at = second;
    }
    // A single word sets the first name only; the last name keeps its value.
    if (at < 0) {
        SetFieldByID(kFirstNameField, text);
        return;
    }
    SetFieldByID(kFirstNameField, text.left(at).trimmed());
    SetFieldByID(kLastNameField, text.mid(at + 1).trimmed());
}

QString TContact::NotesHTML() const {
    const TValue* v = ValueOf(kNotesField);
    return v ? v->HTML : QString();
}

void TContact::SetidAccount(int32_t value) {
    if (NetworkReadOnly() || value == FidAccount) return;
    DoBeforeChange();
    FidAccount = value;
    Changed();
}

void TContact::SetAvaColor(uint32_t value) {
    if (NetworkReadOnly() || value == FAvaColor) return;
    DoBeforeChange();
    FAvaColor = value;
    Changed();
}

QByteArray TContact::Picture() {
    if (!FPictureLoaded) {
        // The flag is set before reading, so the picture is fetched at most once per load, and
        // only when the row has one.
        FPictureLoaded = true;
        if (FHasPicture && DB()) {
            TSQL* sql =
                DB()->PrepareReadSQL("select Picture from ContactEditView where idContact=:P0");
            sql->Param(0).SetInt64(FidItem);
            sql->ExecQuery();
            TResultSetGuard rows(*sql);
            FPicture = sql->Eof() ? QByteArray() : sql->Field(0).AsBytes();
        }
    }
    // Bytes of an unknown format are never handed out.
    return PictureFormatOf(FPicture) == pfNone ? QByteArray() : FPicture;
}

bool TContact::SetPicture(const QByteArray& data) {
    // Groups take no picture; unknown formats are refused, and clearing a contact without a
    // picture changes nothing.
    if (IsGroup() || NetworkReadOnly()) return false;
    if (!data.isEmpty() && PictureFormatOf(data) == pfNone) return false;
    if (data.isEmpty() && !FHasPicture) return false;
    DoBeforeChange();
    FPicture = data;
    FPictureLoaded = true;
    FHasPicture = !data.isEmpty();
    FPictureChanged = true;
    // Only the time is renewed, without Changed: StorePicture writes the picture apart from the
    // contact row.
    FLastChanged = Now();
    return true;
}

void TContact::StorePicture(bool inTransaction) {
    if (!FPictureChanged) return;
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    TSQL* sql;
    // A removed picture is written as NULL; both statements also write LastChanged as parameter 0.
    if (FHasPicture) {
        sql = db->PrepareWriteSQL(
            1, "update ContactEditView set LastChanged=:P0,Picture=:P1 where idContact=:P2");
        sql->Param(1).SetBytes(FPicture);
        sql->Param(2).SetInt64(FidItem);
    } else {
        sql = db->PrepareWriteSQL(
            1, "update ContactEditView set LastChanged=:P0,Picture=null where idContact=:P1");
        sql->Param(1).SetInt64(FidItem);
    }
    sql->Param(0).SetDateTime(FLastChanged);
    sql->ExecQuery();
    if (!inTransaction) db->CommitTransaction(1);
    // The flag is cleared only after the write.
    FPictureChanged = false;
}

QString TContact::GroupNames() {
    TContactList* list = ContactList();
    // Group lists and contacts whose names are loaded skip the query; the first contact asked
    // loads names for the whole list, and once the list has them, a contact still without them
    // loads only its own.
    if (list && !list->Group() && !FGroupNamesLoaded) {
        if (!list->GroupNamesLoaded())
            list->LoadGroupNames();
        else
            list->LoadGroupNames(*this);
    }
    return FGroupNames;
}

void TContact::UpdateGroupNames() {
    // Subjects of non-deleted groups (Status=0) that have this contact among their assignees,
    // joined with ", ".
    TSQL* sql = DB()->PrepareReadSQL(
        "select Subject from Assignees A left join GroupEditView G on idTask=G.idContact where "
        "A.idContact=:P0 and G.Status=0 and idTask in(select idContact from GroupEditView)");
    sql->Param(0).SetInt64(FidItem);
    sql->ExecQuery();
    TResultSetGuard rows(*sql);
    QStringList names;
    for (; !sql->Eof(); sql->Next()) names << sql->Field(0).AsUTF8String();
    FGroupNames = names.join(", ");
    FGroupNamesLoaded = true;
}

bool TContact::IsEmpty() const {
    // Only fields in use are checked, so values kept for disabled fields do not make a contact
    // non-empty.
    for (int i = 0; i < Fields().EnabledCount(); ++i)
        if (ValueOf(Fields().Get(i)->idField())) return false;
    return FAttachmentNames.isEmpty() && !FHasPicture;
}

bool TContact::IsEqual(const TContact& contact) const {
    for (int i = 0; i < Fields().EnabledCount(); ++i) {
        const int32_t id = Fields().Get(i)->idField();
        const TValue* mine = ValueOf(id);
        const TValue* theirs = contact.ValueOf(id);
        // Values are compared as trimmed plain text, so formatting and surrounding blanks do not
        // count; pictures and tags are not compared.
        if ((mine ? mine->Text.trimmed() : QString()) !=
            (theirs ? theirs->Text.trimmed() : QString()))
            return false;
    }
    return true;
}

QByteArray TContact::FieldsData() const {
    QByteArray data;
    const TContactFieldList& fields = Fields();
    const auto append = [&data](const TContactField* field, const TValue& value) {
        // A date is stored in its field form; text that parses to no date is left out.
        if (field->StoredFieldType() == ftDate) {
            const TDateTime date = ParseDateText(value.Text);
            if (date != 0) AppendFieldRecord(data, field->idField(), DateFieldValue(date));
        } else {
            // Other values are stored as their markup in UTF-8.
            AppendFieldRecord(data, field->idField(), value.HTML.toUtf8());
        }
    };
    for (int i = 0; i < fields.EnabledCount(); ++i)
        if (const TValue* value = ValueOf(fields.Get(i)->idField())) append(fields.Get(i), *value);
    // Values of disabled fields stay with the contact until the field is used again.
    for (int i = fields.EnabledCount(); i < fields.Count(); ++i)
        if (const TValue* value = ValueOf(fields.Get(i)->idField())) append(fields.Get(i), *value);
    // Records whose ids had no field at load are written back unchanged, unless a field with that
    // id now exists, whose value is already written above.
    for (const TFieldRecord& record : FUnknownRecords)
        if (!fields.FindField(record.idField))
            AppendFieldRecord(data, record.idField, record.Value);
    return data;
}

void TContact::SetFieldsData(const QByteArray& data) {
    FValues.clear();
    FUnknownRecords.clear();
    const TContactFieldList& fields = Fields();
    for (TFieldRecord& record : ReadFieldRecords(data)) {
        const TContactField* field = fields.FindField(record.idField);
        // Records without a matching field are kept as they are for FieldsData.
        if (!field) {
            FUnknownRecords.push_back(std::move(record));
            continue;
        }
        TValue value;
        if (field->StoredFieldType() == ftDate) {
            // Text and markup of a date are the same date text.
            value.Text = value.HTML = DateText(DateOfFieldValue(record.Value));
        } else {
            value.HTML = Utf8OrEmpty(record.Value);
            value.Text = MarkupToText(value.HTML);
        }
        // An empty value removes the entry; a later record of the same id replaces an earlier one.
        if (value.HTML.isEmpty())
            FValues.erase(record.idField);
        else
            FValues[record.idField] = value;
    }
}

QString TContact::ShortText() {
    // Subject, then the company on the next line; trimming drops the line break when the company
    // is empty.
    return (FSubject + "\r\n" + GetFieldByID(kCompanyField)).trimmed();
}

QString TContact::FullText() {
    QString text;
    const TContactFieldList& fields = Fields();
    for (int i = 0; i < fields.EnabledCount(); ++i) {
        const TContactField* field = fields.Get(i);
        QString value;
        if (field->FieldType() == ftAddress) {
            // Address parts are shown only under their head field, which gathers the nonempty
            // enabled parts whose parent it is, one per line.
            if (!field->IsAddressHead()) continue;
            QStringList parts;
            for (int j = 0; j < fields.EnabledCount(); ++j) {
                const TContactField* part = fields.Get(j);
                if (part->FieldType() == ftAddress && part->idParent() == field->idField()) {
                    const QString v = GetField(j);
                    if (!v.isEmpty()) parts << v;
                }
            }
            value = TrimEnd(parts.join("\r\n"));
        } else {
            value = GetField(i);
        }
        // Each nonempty value ends with a line break; the tags follow the last and the whole is
        // trimmed.
        if (!value.isEmpty()) text += value + "\r\n";
    }
    text += Tags();
    return text.trimmed();
}

void TContact::Assign(TOrvaItem& item, bool fullCopy) {
    if (!fullCopy && NetworkReadOnly()) return;
    auto& contact = static_cast<TContact&>(item);
    SetidAccount(contact.FidAccount);
    // The source's values by this list's definitions (added where missing).
    std::map<int32_t, QString> values;
    const TContactFieldList& from = contact.Fields();
    for (int i = 0; i < from.EnabledCount(); ++i) {
        const TContactField* field = from.Get(i);
        const TValue* value = contact.ValueOf(field->idField());
        if (!value) continue;
        // A field this list has in use keeps its place; others are added.
        int index = Fields().IndexOfField(field->idField(), true);
        // A custom field not found by id is matched by name, but only among fields in use.
        if (index < 0 && field->idField() >= kFirstCustomField) {
            index = Fields().IndexOfFieldByName(field->Name());
            if (index >= Fields().EnabledCount()) index = -1;
        }
        // Failing both, the field is added; when that fails too, the value is dropped.
        if (index < 0) index = Fields().AddField(*field);
        if (index < 0) continue;
        values[Fields().Get(index)->idField()] = value->HTML;
    }
    // Every field in use is set, so fields the source has no value for are emptied.
    for (int i = 0; i < Fields().EnabledCount(); ++i) {
        auto it = values.find(Fields().Get(i)->idField());
        const QString html = it == values.end() ? QString() : it->second;
        if (SetFieldHTML(i, html) && Fields().Get(i)->StoredFieldType() == ftDate)
            FChangedDates.insert(Fields().Get(i)->idField());
    }
    FGroupNames = contact.FGroupNames;
    if (!IsGroup()) {
        const QByteArray picture = contact.Picture();
        // The picture is set only when it differs; a full copy then also takes the source's
        // picture flags.
        if (picture != Picture()) SetPicture(picture);
        if (fullCopy) {
            FPictureChanged = contact.FPictureChanged;
            FHasPicture = contact.FHasPicture;
        }
    }
    SetAvaColor(contact.FAvaColor);
    TOrvaItem::Assign(item, fullCopy);
}

void TContact::LoadFromSQL(TSQL& sql) {
    // C.idContact,Created,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,
    // FieldsData2,Tags,idAccount, then for contacts char_length(Picture),AvaColor
    FidItem = sql.Field(0).AsInt64();
    FCreated = sql.Field(1).AsDateTime();
    FLastChanged = sql.Field(2).AsDateTime();
    FSubject = sql.Field(3).AsUTF8String();
    FSubjectHTML = TextToTitleMarkup(FSubject);
    // The two field-data columns are joined back into the one string BindStore split.
    SetFieldsData(sql.Field(4).AsBytes() + sql.Field(8).AsBytes());
    FidEditor = sql.Field(5).AsInteger();
    FReadAccess = sql.Field(6).AsInt64();
    FWriteAccess = sql.Field(7).AsInt64();
    FTags = sql.Field(9).AsUTF8String();
    FidAccount = sql.Field(10).AsInteger();
    if (!IsGroup()) {
        // Presence is read from the picture's length, so the bytes wait until Picture() is called.
        FHasPicture = !sql.Field(11).IsNull() && sql.Field(11).AsInt64() > 0;
        FAvaColor = uint32_t(sql.Field(12).AsInteger());
        // A stored colour of 0 is replaced by the one derived from the id.
        if (FAvaColor == 0) FAvaColor = AvatarColorOfId(FidItem);
    }
    // Lazy state and change flags are reset so the object matches the row just read.
    FPicture.clear();
    FPictureLoaded = false;
    FPictureChanged = false;
    FSubjectChanged = false;
    FChangedDates.clear();
    FAttNamesLoaded = false;
    FModified = false;
    FUserDataModified = false;
    FIsStored = true;
}

void TContact::BindStore(TSQL& sql) {
    // Created,LastChanged,Subject,FieldsData,FieldsData2,ReadAccess,WriteAccess,Tags,
    // idAccount, AvaColor (groups: idParent), idContact
    QByteArray data1, data2;
    // The field data is split at kContactFieldsDataBytes into the two columns LoadFromSQL joins
    // again.
    SplitFieldsData(FieldsData(), kContactFieldsDataBytes, data1, data2);
    sql.Param(0).SetDateTime(FCreated);
    sql.Param(1).SetDateTime(FLastChanged);
    sql.Param(2).SetBytes(Utf8Prefix(FSubject, kContactSubjectBytes));
    sql.Param(3).SetBytes(data1);
    sql.Param(4).SetBytes(data2);
    sql.Param(5).SetInt64(FReadAccess);
    sql.Param(6).SetInt64(FWriteAccess);
    sql.Param(7).SetBytes(Utf8Prefix(FTags, kContactTagsBytes));
    sql.Param(8).SetInteger(FidAccount);
    // TContactGroup::BindStore overwrites P9 with idParent, the column the group statements have
    // there.
    sql.Param(9).SetInteger(int32_t(FAvaColor));
    sql.Param(10).SetInt64(FidItem);
}

// Contacts keep no per-user row; groups bind theirs in TContactGroup.
void TContact::BindUserData(TSQL&) {}

void TContact::Store(bool inTransaction) {
    if (!IsGroup()) FUserDataModified = false;  // contacts keep no per-user data
    if (!FModified && !FUserDataModified && !FPictureChanged && !OtherChanges()) return;
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    // The contact row goes first, then the date events that use its subject, the picture and the
    // rest, all in one transaction.
    TOrvaItem::Store(true);
    StoreDateFields();
    StorePicture(true);
    StoreOthers();
    if (!inTransaction) db->CommitTransaction(1);
}

void TContact::StoreDateFields() {
    // A new subject rewrites every date field's event, since each title carries it; otherwise only
    // dates changed since the last store are rewritten.
    if (FSubjectChanged) {
        for (int i = 0; i < Fields().Count(); ++i)
            if (Fields().Get(i)->StoredFieldType() == ftDate) StoreDateField(*Fields().Get(i));
    } else {
        for (int32_t id : FChangedDates)
            if (TContactField* field = Fields().FindField(id)) StoreDateField(*field);
    }
    FChangedDates.clear();
    FSubjectChanged = false;
}

namespace {
// The category a built-in date field's events get when the database lacks it.
struct TDateCategory {
    int32_t idField;
    int32_t idCategory;
    uint32_t Color;
};
// Birthday and anniversary fields get these fixed category ids and colours when their category is
// missing.
constexpr TDateCategory kDateCategories[] = {
    {kBirthdayField, 8, 0xE5AB55},
    {kAnniversaryField, 9, 0xC6CEA5},
};

// This year's date with the month and day of date; the day before when this
// year has no such day (29 February).
TDateTime ThisYearsDate(TDateTime date) {
    int y, m, d, year, unused1, unused2;
    DecodeDate(date, y, m, d);
    DecodeDate(Today(), year, unused1, unused2);
    TDateTime result = 0;
    // A 29 February date, in a year without that day, moves to 28 February.
    if (!TryEncodeDate(year, m, d, result)) result = EncodeDate(year, m, d - 1);
    return result;
}
}  // namespace

void TContact::StoreDateField(TContactField& field) {
    TDB* db = DB();
    const int32_t idField = field.idField();
    const TDateTime date = ParseDateText(GetFieldByID(idField));
    // No valid date, or a field whose category is -1, removes the field's events for this contact.
    if (date == 0 || field.TaskCategory() == -1) {
        TSQL* sql =
            db->PrepareWriteSQL(1, "delete from TaskEditView where idField=:P0 and idContact=:P1");
        sql->Param(0).SetInteger(idField);
        sql->Param(1).SetInt64(FidItem);
        sql->ExecQuery();
        return;
    }
    TTaskList events(db);
    events.LoadForContactField(FidItem, idField);
    // The series row carries the event; its occurrences follow from the rule.
    TTask* event = nullptr;
    for (int i = 0; i < events.Count() && !event; ++i)
        if (events.Get(i)->idParent() == 0 || events.Get(i)->IsMaster()) event = events.Get(i);
    // Without a series row the first event is used, or a new one when there is none.
    if (!event) event = events.IsEmpty() ? events.AddNew() : events.Get(0);
    // An empty title marks an event not yet set up; its category, contact, field, all-day flag and
    // calendar are filled once.
    if (event->Title().isEmpty()) {
        for (const TDateCategory& made : kDateCategories) {
            if (made.idField != idField || field.TaskCategory() <= 0) continue;
            TCategoryList categories(db);
            categories.Load();
            // An existing category is left as it is.
            if (categories.FindCategory(field.TaskCategory())) continue;
            TCategory* category = categories.AddNew();
            category->SetidCategory(made.idCategory);
            category->SetColor(made.Color);
            category->Store(true);
            // The field now points to the made category, and the field list is stored with it.
            field.SetTaskCategory(category->idCategory());
            Fields().Store(true);
        }
        event->Category().SetidCategory(field.TaskCategory());
        event->SetidContact(FidItem);
        event->SetidField(idField);
        event->SetAllDay(true);
        event->SetidCalendar(ContactList()->BirthdaysCalendarId());
    }
    // The event runs from this year's date to start + 1.
    const TDateTime start = ThisYearsDate(date);
    event->SetStartTime(start);
    event->SetEndTime(start + 1);
    // A private contact hands its read access to the event.
    if (Status() == isPrivate) {
        event->SetAccess(FReadAccess);
        event->SetStatusReadOnly(false);
    }
    // The title links back to the contact by database name, kind word and id, followed by the
    // subject and the field name as markup.
    const QString link = QString("orva://%1/%2/%3")
                             .arg(db->DatabaseName(), ItemKindInfo(itContact).LinkWord)
                             .arg(FidItem);
    event->SetTitleHTML(
        QString("<a href=\"%1\">%2</a>. %3")
            .arg(link, TextToTitleMarkup(FSubject), TextToTitleMarkup(field.Name())));
    // Every year on the field's day, without end.
    int y, m, d;
    DecodeDate(date, y, m, d);
    TTaskRepeatInfo& rule = event->RepeatInfo();
    rule.SetStartDate(start);
    rule.SetRepeatType(rtYearly1);
    // The rule keeps the stored month and day, while the start may have moved to the day before
    // (see ThisYearsDate).
    rule.SetMonth(m);
    rule.SetDay(d);
    rule.SetRepeatEndType(retNoEnd);
    // The rule is stored before the event.
    rule.Store(true);
    event->Store(true);
}

// --- TContactGroup ----------------------------------------------------------------

TContactGroup::TContactGroup(TContactList* list) : TContact(list, itContGroup) {}

void TContactGroup::MembersChanged() {
    // Membership changes renew the time without Changed, so StoreContacts writes them apart from
    // the contact row.
    FLastChanged = Now();
    FContactsChanged = true;
}

const QStringList& TContactGroup::Contacts() {
    // Members are read at most once per load and kept as sorted, unique id strings.
    if (!FContactsLoaded) {
        FContactsLoaded = true;
        if (DB()) {
            TSQL* sql = DB()->PrepareReadSQL("select idContact from Assignees where idTask=:P0");
            sql->Param(0).SetInt64(FidItem);
            sql->ExecQuery();
            TResultSetGuard rows(*sql);
            for (; !sql->Eof(); sql->Next()) FContacts << QString::number(sql->Field(0).AsInt64());
            SortUnique(FContacts);
        }
    }
    return FContacts;
}

void TContactGroup::SetContacts(const QStringList& ids) {
    if (NetworkReadOnly()) return;
    QStringList list;
    // The ids are parsed to numbers and normalised, then compared with the loaded members, which
    // Contacts() reads first.
    for (int64_t id : ParseIdList(ids.join(','))) list << QString::number(id);
    SortUnique(list);
    Contacts();
    if (list != FContacts) {
        DoBeforeChange();
        FContacts = list;
        MembersChanged();
    }
    // Stored at once in its own transaction; unchanged members make StoreContacts return early.
    StoreContacts(false);
}

void TContactGroup::AddContact(int64_t id) {
    if (NetworkReadOnly()) return;
    const QString text = QString::number(id);
    // An id that is already a member changes nothing.
    if (Contacts().contains(text)) return;
    DoBeforeChange();
    FContacts << text;
    SortUnique(FContacts);
    MembersChanged();
}

void TContactGroup::AddContacts(const QString& ids) {
    for (int64_t id : ParseIdList(ids)) AddContact(id);
}

void TContactGroup::DeleteContact(int64_t id) {
    if (NetworkReadOnly()) return;
    const QString text = QString::number(id);
    if (!Contacts().contains(text)) return;
    DoBeforeChange();
    FContacts.removeAll(text);
    MembersChanged();
}

void TContactGroup::StoreContacts(bool inTransaction) {
    if (!FContactsChanged) return;
    TDB* db = DB();
    if (!inTransaction) db->StartTransaction(1);
    // The assignees are replaced by the member list, then the group's LastChanged is written.
    StoreAssignees(*db, FidItem, FContacts.join(','), true);
    TSQL* sql =
        db->PrepareWriteSQL(1, "update GroupEditView set LastChanged=:P0 where idContact=:P1");
    sql->Param(0).SetDateTime(FLastChanged);
    sql->Param(1).SetInt64(FidItem);
    sql->ExecQuery();
    if (!inTransaction) db->CommitTransaction(1);
    FContactsChanged = false;
}

void TContactGroup::SetExpanded(bool value) {
    if (value == FExpanded) return;
    DoBeforeChange();
    FExpanded = value;
    // Expanded is per-user data, written with the user-data row.
    FUserDataModified = true;
}

void TContactGroup::Assign(TOrvaItem& item, bool fullCopy) {
    if (!fullCopy && NetworkReadOnly()) return;
    auto& group = static_cast<TContactGroup&>(item);
    SetExpanded(group.FExpanded);
    if (fullCopy) {
        // Only a full copy takes the member list, loading the source's first.
        FContacts = group.Contacts();
        FContactsLoaded = true;
        FContactsChanged = group.FContactsChanged;
    }
    TContact::Assign(item, fullCopy);
}

void TContactGroup::LoadFromSQL(TSQL& sql) {
    TContact::LoadFromSQL(sql);
    // ..., idParent,GroupIndex,Expanded
    FidParent = sql.Field(11).AsInt64();
    FParent = nullptr;
    FIndex = sql.Field(12).AsInteger();
    FExpanded = sql.Field(13).IsNull() || sql.Field(13).AsInteger() == 1;
    FContacts.clear();
    FContactsLoaded = false;
    FContactsChanged = false;
}

void TContactGroup::BindStore(TSQL& sql) {
    TContact::BindStore(sql);
    // P9 holds idParent in the group statements.
    sql.Param(9).SetInt64(FidParent);
}

void TContactGroup::BindUserData(TSQL& sql) {
    // GroupIndex,Expanded,idContact
    sql.Param(0).SetInteger(FIndex);
    sql.Param(1).SetInteger(FExpanded ? 1 : 0);
    sql.Param(2).SetInt64(FidItem);
}

// --- TContactList -----------------------------------------------------------------

TContactList::TContactList(TDB* db, bool group, bool collectedAdr, bool deleted)
    : TOrvaItemList(db, group ? itContGroup : itContact), FCollectedAdr(collectedAdr) {
    // Rows are filtered by deleted status and the collected-address flag.
    FSelectStr = QString("Status=%1 and CollAdr=%2").arg(deleted ? 1 : 0).arg(collectedAdr ? 1 : 0);
    const QString view = group ? "GroupEditView" : "ContactEditView";
    const QString last = group ? "idParent" : "AvaColor";
    const QString coll = collectedAdr ? ",CollAdr" : "";
    // One statement serves both kinds: groups write idParent and contacts AvaColor as P9, and
    // collected addresses add CollAdr with the constant 1.
    FStoreNewSQL = QString(
                       "insert into %1 (Created,LastChanged,Subject,FieldsData,FieldsData2,"
                       "ReadAccess,WriteAccess,Tags,idAccount,%2,idContact%3) "
                       "values(:P0,:P1,:P2,:P3,:P4,:P5,:P6,:P7,:P8,:P9,:P10%4)")
                       .arg(view, last, coll, collectedAdr ? ",1" : "");
    FStoreUpdSQL = QString(
                       "update %1 set Created=:P0,LastChanged=:P1,Subject=:P2,FieldsData=:P3,"
                       "FieldsData2=:P4,ReadAccess=:P5,WriteAccess=:P6,Tags=:P7,idAccount=:P8,"
                       "%2=:P9%3 where idContact=:P10")
                       .arg(view, last, collectedAdr ? ",CollAdr=1" : "");
    if (group) {
        // Only groups have user-data statements.
        FUserDataUpdSQL =
            "update GroupUserDataView set GroupIndex=:P0,Expanded=:P1 where idContact=:P2";
        FUserDataNewSQL =
            "insert into GroupUserDataView (GroupIndex,Expanded,idContact) values(:P0,:P1,:P2)";
    }
    // The list owns the field definitions of its kind.
    FFields = std::make_unique<TContactFieldList>(db, group);
}

TContactList::~TContactList() = default;

std::unique_ptr<TOrvaItem> TContactList::CreateItem() {
    if (Group()) return std::make_unique<TContactGroup>(this);
    return std::make_unique<TContact>(this);
}

TContact* TContactList::AddNew() {
    std::unique_ptr<TOrvaItem> item = CreateItem();
    auto* contact = static_cast<TContact*>(item.get());
    // A new contact is in no group of the database.
    contact->SetGroupNamesText(QString());
    Add(std::move(item));
    return contact;
}

void TContactList::LoadFromSQL(TSQL& sql) {
    // A reload drops the group names loaded before.
    FGroupNamesLoaded = false;
    TOrvaItemList::LoadFromSQL(sql);
}

void TContactList::LoadAccount(int32_t idAccount) {
    FDefaultidAccount = idAccount;
    LoadFromSQL(*FDB->ExecReadSQL(QString("select %1 from %2 where %3 and idAccount=%4")
                                      .arg(FLoadFields, FLoadTable, FSelectStr)
                                      .arg(idAccount)));
}

std::vector<TItemSummary> TContactList::LoadAccountSummaries(int32_t idAccount) {
    FDefaultidAccount = idAccount;
    return LoadSummaries(
        QString("select idContact,LastChanged,ReadAccess from ContactEditView where %1 and "
                "idAccount=%2")
            .arg(FSelectStr)
            .arg(idAccount));
}

void TContactList::LoadAccountContacts(int32_t idAccount, const std::vector<int64_t>& ids) {
    // The id comes first (see TContact::LoadFromSQL).
    LoadMissing(ids, QString("select %1 from %2 where %3 and idAccount=%4")
                         .arg(FLoadFields, FLoadTable, FSelectStr)
                         .arg(idAccount));
}

void TContactList::Load(const QString& ids) {
    // The contacts added read their group names alone (see GroupNames).
    LoadByIds(QString("select %1 from %2 where %3 and idContact=:P0")
                  .arg(FLoadFields, FLoadTable, KeyedSelectStr()),
              ids);
}

void TContactList::LoadGroups(const QString& groupIds) {
    // The ids are parsed into numbers, so that the text can never change the SQL.
    QStringList ids;
    for (int64_t id : ParseIdList(groupIds)) ids << QString::number(id);
    if (ids.isEmpty()) {
        Clear();
        return;
    }
    // distinct, since the join yields a contact once per listed group it belongs to.
    LoadFromSQL(*FDB->ExecReadSQL(
        QString("select distinct %1 from %2 left join Assignees A on A.idContact=C.idContact "
                "where %3 and idTask in(%4)")
            .arg(FLoadFields, FLoadTable, FSelectStr, ids.join(','))));
}

QString TContactList::GroupNamesSQL(bool oneContact) const {
    // Names come in GroupIndex order, then by subject and id; the one-contact form adds a
    // parameter for the contact id.
    return QString(
               "select G.Subject,A.idContact from GroupFullView G join Assignees A on "
               "A.idTask=G.idContact where G.Status=0 and G.CollAdr=%1%2 "
               "order by G.GroupIndex,G.Subject,G.idContact")
        .arg(FCollectedAdr ? 1 : 0)
        .arg(oneContact ? " and A.idContact=:P0" : "");
}

void TContactList::LoadGroupNames() {
    // Every contact's names are cleared and the list marked loaded first, so group lists and empty
    // lists end with empty names.
    for (int i = 0; i < Count(); ++i) Get(i)->SetGroupNamesText(QString());
    FGroupNamesLoaded = true;
    if (Group() || IsEmpty()) return;
    TSQL* sql = FDB->ExecReadSQL(GroupNamesSQL(false));
    TResultSetGuard rows(*sql);
    for (; !sql->Eof(); sql->Next()) {
        TContact* contact = FindContact(sql->Field(1).AsInt64());
        if (!contact) continue;
        const QString name = sql->Field(0).AsUTF8String();
        // Each row appends its group name to what the contact has collected so far.
        const QString names = contact->GroupNames();
        contact->SetGroupNamesText(names.isEmpty() ? name : names + ", " + name);
    }
}

void TContactList::LoadGroupNames(TContact& contact) {
    QStringList names;
    if (!Group()) {
        TSQL* sql = FDB->PrepareReadSQL(GroupNamesSQL(true));
        sql->Param(0).SetInt64(contact.idItem());
        sql->ExecQuery();
        TResultSetGuard rows(*sql);
        for (; !sql->Eof(); sql->Next()) names << sql->Field(0).AsUTF8String();
    }
    contact.SetGroupNamesText(names.join(", "));
}

void TContactList::SetGroupNames(int64_t id, const QString& groupNames) {
    QStringList names;
    for (const QString& name : groupNames.split(','))
        if (!name.trimmed().isEmpty()) names << name.trimmed();
    SetGroupNames(id, names);
}

void TContactList::SetGroupNames(int64_t id, const QStringList& groupNames) {
    // Only a group list changes membership.
    if (!Group()) return;
    // Whole names are compared: a group named "Work" is not one of "Homework".
    QStringList missing = groupNames;
    // Each group either gains the contact or loses it; names without a group are left over for new
    // groups.
    for (int i = 0; i < Count(); ++i) {
        auto* group = static_cast<TContactGroup*>(Get(i));
        if (groupNames.contains(group->Subject())) {
            group->AddContact(id);
            missing.removeAll(group->Subject());
        } else {
            group->DeleteContact(id);
        }
    }
    // A repeated name makes one group and an empty one none.
    missing.removeDuplicates();
    for (const QString& name : missing) {
        if (name.isEmpty()) continue;
        auto* group = static_cast<TContactGroup*>(AddNew());
        group->SetFieldByID(kGroupNameField, name);
        group->AddContact(id);
    }
}

int32_t TContactList::BirthdaysCalendarId() {
    // The birthdays calendar is looked up or made once per list.
    if (FBirthdaysCalendar == 0) FBirthdaysCalendar = BirthdaysCalendar(*FDB);
    return FBirthdaysCalendar;
}

void TContactList::Store(bool inTransaction) {
    // An empty list writes nothing, not even its fields.
    if (IsEmpty()) return;
    SetStatusText(GetText(1000));
    if (!inTransaction) FDB->StartTransaction(1);
    // Field definitions are stored before the contacts, in the same transaction.
    FFields->Store(true);
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        Get(i)->Store(true);
        // Progress is reported after each contact.
        SetProgress(i, count - 1);
    }
    if (!inTransaction) FDB->CommitTransaction(1);
}
