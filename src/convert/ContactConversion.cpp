#include "ContactConversion.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <array>
#include <cmath>
#include <vector>

#include "Contact.h"
#include "ContactField.h"
#include "EntryIDs.h"
#include "FieldsData.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPIProps.h"
#include "MAPITables.h"
#include "MAPITime.h"
#include "MsgStore.h"
#include "PropReaders.h"
#include "TextTags.h"
#include "Utf8Text.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

namespace {

// One position of the contact column set: a fixed tag or a named
// property, and the PIM field it carries (0: none).
struct TColumn {
    ULONG Tag;  // 0 for a named property
    TNamedProperty Named;
    int32_t idField;
};

constexpr TColumn Fixed(ULONG tag, int32_t idField = 0) {
    return {tag, TNamedProperty(0), idField};
}
constexpr TColumn Named(TNamedProperty named, int32_t idField = 0) {
    return {0, named, idField};
}

// Positions with a meaning of their own.
enum : int {
    cpEmail1 = 4,
    cpBirthday = 11,
    cpEmail2 = 16,
    cpBody = 24,
    cpPrivate = 26,
    cpCategories = 27,
    cpHasAttach = 44,
    cpHasPicture = 45,
    cpSmartNoAttach = 46,
    cpEmail3 = 47,
    cpAnniversary = 48,
    cpEmailList = 49,
    cpEmailKinds = 50,
    kColumnCount = 51,
};

constexpr std::array<TColumn, kColumnCount> kColumns = {
    Fixed(PR_GIVEN_NAME_W, 1),
    Fixed(PR_SURNAME_W, 2),
    Fixed(PR_MOBILE_TELEPHONE_NUMBER_W, 3),
    Fixed(PR_HOME_TELEPHONE_NUMBER_W, 4),
    Named(npContactEmail, 5),
    Fixed(PR_HOME_ADDRESS_STREET_W, 6),
    Fixed(PR_HOME_ADDRESS_CITY_W, 7),
    Fixed(PR_HOME_ADDRESS_STATE_OR_PROVINCE_W, 8),
    Fixed(PR_HOME_ADDRESS_POSTAL_CODE_W, 9),
    Fixed(PR_HOME_ADDRESS_COUNTRY_W, 10),
    Fixed(PR_PERSONAL_HOME_PAGE_W, 14),
    Fixed(PR_BIRTHDAY, kBirthdayField),
    Fixed(PR_COMPANY_NAME_W, kCompanyField),
    Fixed(PR_TITLE_W, 22),
    Fixed(PR_BUSINESS_FAX_NUMBER_W, 23),
    Fixed(PR_BUSINESS_TELEPHONE_NUMBER_W, 24),
    Named(npContactEmail2, 25),
    Fixed(PR_BUSINESS_HOME_PAGE_W, 26),
    Named(npBusinessAddrStreet, 27),
    Named(npBusinessAddrCity, 28),
    Named(npBusinessAddrState, 29),
    Named(npBusinessAddrPostal, 30),
    Named(npBusinessAddrCountry, 31),
    Fixed(PR_BUSINESS2_TELEPHONE_NUMBER_W, 32),
    Fixed(PR_BODY_W, kNotesField),
    Fixed(PR_MIDDLE_NAME_W, 16),
    Named(npPrivate),
    Named(npCategories),
    Fixed(PR_DEPARTMENT_NAME_W, 37),
    Fixed(PR_HOME_FAX_NUMBER_W, 38),
    Fixed(PR_CAR_TELEPHONE_NUMBER_W, 39),
    Fixed(PR_RADIO_TELEPHONE_NUMBER_W, 40),
    Fixed(PR_HOME2_TELEPHONE_NUMBER_W, 41),
    Fixed(PR_PAGER_TELEPHONE_NUMBER_W, 42),
    Fixed(PR_OFFICE_LOCATION_W, 43),
    Fixed(PR_OTHER_ADDRESS_STREET_W, 44),
    Fixed(PR_OTHER_ADDRESS_CITY_W, 45),
    Fixed(PR_OTHER_ADDRESS_STATE_OR_PROVINCE_W, 46),
    Fixed(PR_OTHER_ADDRESS_POSTAL_CODE_W, 47),
    Fixed(PR_OTHER_ADDRESS_COUNTRY_W, 48),
    Fixed(PR_OTHER_TELEPHONE_NUMBER_W, 50),
    Fixed(PR_FTP_SITE_W, 53),
    Fixed(PR_COMPANY_MAIN_PHONE_NUMBER_W, 56),
    Fixed(PR_PRIMARY_TELEPHONE_NUMBER_W, 57),
    Fixed(PR_HASATTACH),
    Named(npHasPicture),
    Named(npSmartNoAttach),
    Named(npContactEmail3, 49),
    Fixed(PR_WEDDING_ANNIVERSARY, kAnniversaryField),
    Named(npAddressBookProviderEmailList),
    Named(npAddressBookProviderArrayType),
};

// The three e-mail addresses: their column positions and the properties
// Outlook reads the address, its display name and its type from.
struct TEmail {
    int Position;
    TNamedProperty Address, DisplayName, AddrType;
};
constexpr std::array<TEmail, 3> kEmails = {{
    {cpEmail1, npEmail1Address, npEmail1DisplayName, npEmail1AddrType},
    {cpEmail2, npEmail2Address, npEmail2DisplayName, npEmail2AddrType},
    {cpEmail3, npEmail3Address, npEmail3DisplayName, npEmail3AddrType},
}};

// The three addresses: the positions of street, city, state, postal code
// and country, and the property of the whole address.
struct TAddress {
    std::array<int, 5> Positions;
    TNamedProperty Whole;
};
constexpr std::array<TAddress, 3> kAddresses = {{
    {{5, 6, 7, 8, 9}, npHomeAddress},
    {{18, 19, 20, 21, 22}, npWorkAddress},
    {{35, 36, 37, 38, 39}, npOtherAddress},
}};
// The business address is in named properties; Outlook writes its parts
// into these fixed ones too, and readers take them from there.
constexpr std::array<ULONG, 5> kBusinessAddressTags = {
    PR_BUSINESS_ADDRESS_STREET_W, PR_BUSINESS_ADDRESS_CITY_W,
    PR_BUSINESS_ADDRESS_STATE_OR_PROVINCE_W, PR_BUSINESS_ADDRESS_POSTAL_CODE_W,
    PR_BUSINESS_ADDRESS_COUNTRY_W};

constexpr int kSensitivityNormal = 0;
constexpr int kSensitivityPrivate = 2;

// Largest contact photo taken from Outlook: bytes of the attachment and
// pixels of the image (Outlook itself keeps contact photos far smaller);
// a larger one is dropped like an unreadable one.
constexpr qsizetype kMaxPhotoBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxPhotoPixels = 4096LL * 4096;
// Quality of the JPEG a photo of another format becomes (0..100).
constexpr int kPhotoJpegQuality = 90;

bool IsDateColumn(int position) {
    return position == cpBirthday || position == cpAnniversary;
}

// What travels of one contact, in the PIM side's terms, from either side.
struct TContactValues {
    std::array<QString, kColumnCount> Texts;  // fields by position; dates as date text
    bool Private = false;
    QStringList Categories;  // trimmed, none empty, no duplicates
    QByteArray Picture;      // GIF, JPEG or bitmap; empty for none
};

QStringList CategoryList(const QStringList& names) {
    QStringList list;
    for (const QString& name : names)
        if (!name.trimmed().isEmpty()) list << name.trimmed();
    list.removeDuplicates();
    return list;
}

// The picture the PIM side keeps of an Outlook contact photo: GIF, JPEG and
// bitmap data as it is, any other image Qt reads (PNG, for one) as JPEG;
// empty for data that is huge, truncated or no image.
QByteArray PictureOfPhoto(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaxPhotoBytes) return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPhotoPixels) return {};
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
    const TPictureFormat format = PictureFormatOf(data);
    if (format == pfJpeg) {
        // The JPEG decoder fills in a cut-off image without failing; a whole
        // one ends with the end-of-image marker (zero bytes may pad it).
        qsizetype end = data.size();
        while (end > 0 && data[end - 1] == '\0') --end;
        if (end < 2 || uchar(data[end - 2]) != 0xFF || uchar(data[end - 1]) != 0xD9) return {};
    }
    if (format != pfNone) return data;
    // JPEG has no transparency: what was see-through shows white.
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        image = opaque;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "JPEG", kPhotoJpegQuality)) return {};
    return jpeg;
}

// Birthdays and anniversaries are dates. One written without a zone shift
// (as this program writes them) is midnight UTC and is taken as it is;
// Outlook's own is local midnight given in UTC and is taken in local time.
TDateTime DateOfProp(const SPropValue& value) {
    if (PROP_TYPE(value.ulPropTag) != PT_SYSTIME) return 0;
    const TDateTime local = FileTimeToLocal(value.Value.ft);
    if (local == 0) return 0;
    const TDateTime utc = FileTimeToDateTime(value.Value.ft);
    constexpr double kMillisecond = 1.0 / 86400000;
    if (std::fabs(utc - std::round(utc)) < kMillisecond) return std::round(utc);
    return std::floor(local + kMillisecond);
}

// The attachments of an Outlook contact: the first photo attachment, and
// how many there are.
struct TAttachments {
    bool HasPhoto = false;
    ULONG PhotoNumber = 0;
    int Count = 0;
};

TAttachments AttachmentsOf(IMessage* message) {
    TMapiPtr<IMAPITable> table;
    TAttachments result;
    // A store that keeps no attachments has no photo either.
    const HRESULT hr = message->GetAttachmentTable(0, table.Put());
    if (hr == MAPI_E_NO_SUPPORT) return result;
    CheckMAPIError(hr, message);
    ForEachRow(table.Get(), {PR_ATTACHMENT_CONTACTPHOTO, PR_ATTACH_NUM}, [&](const SRow& row) {
        ++result.Count;
        if (!result.HasPhoto && PropToBoolean(row.lpProps[0]) &&
            PROP_TYPE(row.lpProps[1].ulPropTag) == PT_LONG) {
            result.HasPhoto = true;
            result.PhotoNumber = static_cast<ULONG>(row.lpProps[1].Value.l);
        }
    });
    return result;
}

// The data of a photo attachment; reading stops soon after the largest
// photo taken.
QByteArray PhotoData(IMessage* message, ULONG number) {
    TMapiPtr<IAttach> attach;
    CheckMAPIError(message->OpenAttach(number, &IID_IAttachment, 0, attach.Put()), message);
    QByteArray data;
    ReadPropStream(attach.Get(), PR_ATTACH_DATA_BIN, data, kMaxPhotoBytes);
    return data;
}

ULONG ColumnTag(TMsgStore& store, const TColumn& column) {
    return column.Tag != 0 ? column.Tag : NamedTagOrNull(store, column.Named);
}

// A text as a PIM field keeps it: control characters as blanks in a
// one-line field, cut to the longest value a field stores.
QString FieldText(const QString& text, bool oneLine) {
    const QString value = oneLine ? BlankControls(text) : text;
    return QString::fromUtf8(Utf8Prefix(value, kFieldValueMaxBytes));
}

TContactValues ValuesOfContact(TContact& contact) {
    TContactValues values;
    for (int i = 0; i < kColumnCount; ++i)
        if (kColumns[i].idField) values.Texts[i] = contact.GetFieldByID(kColumns[i].idField);
    values.Private = contact.Status() == isPrivate;
    values.Categories = CategoryList(contact.GroupNames().split(QLatin1Char(',')));
    values.Picture = contact.Picture();
    return values;
}

// What the PIM side would take of the Outlook contact, texts as its fields
// keep them (control characters as blanks except in the notes).
TContactValues ValuesOfMessage(TMsgStore& store, IMessage* message) {
    std::vector<ULONG> tags(1 + kColumnCount + kEmails.size());
    tags[0] = static_cast<ULONG>(tags.size() - 1);
    for (int i = 0; i < kColumnCount; ++i) tags[1 + i] = ColumnTag(store, kColumns[i]);
    for (size_t e = 0; e < kEmails.size(); ++e)
        tags[1 + kColumnCount + e] = NamedTagOrNull(store, kEmails[e].Address);
    ULONG count = 0;
    TMAPIBuffer<SPropValue> buffer;
    CheckMAPIError(
        message->GetProps(reinterpret_cast<LPSPropTagArray>(tags.data()), 0, &count, buffer.Put()),
        message);
    TContactValues values;
    if (count != tags.size() - 1) return values;
    const SPropValue* props = buffer.Get();

    for (int i = 0; i < kColumnCount; ++i) {
        if (!kColumns[i].idField) continue;
        if (IsDateColumn(i))
            values.Texts[i] = DateText(DateOfProp(props[i]));
        else if (i == cpBody)
            values.Texts[i] = FieldText(PropToText(props[i], message, PR_BODY_W), false);
        else
            values.Texts[i] = FieldText(PropToString(props[i]), true);
    }
    // The address itself first; contacts of older writers have it only in
    // the original display name.
    for (size_t e = 0; e < kEmails.size(); ++e) {
        const QString address = FieldText(PropToString(props[kColumnCount + e]), true);
        if (!address.isEmpty()) values.Texts[kEmails[e].Position] = address;
    }
    values.Private = PropToBoolean(props[cpPrivate]);
    QStringList categories;
    PropToStrings(props[cpCategories], categories);
    values.Categories = CategoryList(categories);

    // The attachment table is read whatever PR_HASATTACH says: stores
    // often keep that only in the message flags.
    const TAttachments attachments = AttachmentsOf(message);
    if (attachments.HasPhoto)
        values.Picture = PictureOfPhoto(PhotoData(message, attachments.PhotoNumber));
    return values;
}

QString ContentOf(TContactValues values) {
    QStringList parts;
    for (int i = 0; i < kColumnCount; ++i)
        if (kColumns[i].idField) parts << values.Texts[i];
    parts << (values.Private ? QStringLiteral("P") : QStringLiteral("-"));
    // Categories are a set: their order does not travel.
    values.Categories.sort();
    parts << values.Categories.join(QLatin1Char('\n'));
    parts << QString::fromLatin1(
        QCryptographicHash::hash(values.Picture, QCryptographicHash::Sha1).toHex());
    return parts.join(QChar(0x1E));
}

QString PictureExtension(TPictureFormat format) {
    switch (format) {
        case pfGif:
            return QStringLiteral(".gif");
        case pfBitmap:
            return QStringLiteral(".bmp");
        default:
            return QStringLiteral(".jpg");
    }
}

QString PictureMimeType(TPictureFormat format) {
    switch (format) {
        case pfGif:
            return QStringLiteral("image/gif");
        case pfBitmap:
            return QStringLiteral("image/bmp");
        default:
            return QStringLiteral("image/jpeg");
    }
}

// Writes `picture` into the photo attachment `number`, or into a new one
// when `isNew`, with the properties Outlook gives a contact photo.
void WritePhoto(IMessage* message, bool isNew, ULONG number, const QByteArray& picture) {
    TMapiPtr<IAttach> attach;
    if (isNew)
        CheckMAPIError(message->CreateAttach(&IID_IAttachment, 0, &number, attach.Put()), message);
    else
        CheckMAPIError(
            message->OpenAttach(number, &IID_IAttachment, MAPI_BEST_ACCESS, attach.Put()), message);
    WritePropStream(attach.Get(), PR_ATTACH_DATA_BIN, picture);
    const TPictureFormat format = PictureFormatOf(picture);
    const QString extension = PictureExtension(format);
    const QString fileName = QStringLiteral("ContactPicture") + extension;
    TMAPIProps props(attach.Get());
    props.SetProp(PR_ATTACHMENT_CONTACTPHOTO, true);
    props.SetProp(PR_ATTACH_METHOD, int(ATTACH_BY_VALUE));
    props.SetProp(PR_ATTACH_EXTENSION_W, extension);
    props.SetProp(PR_ATTACH_FILENAME_W, fileName);
    props.SetProp(PR_ATTACH_LONG_FILENAME_W, fileName);
    props.SetProp(PR_DISPLAY_NAME_W, fileName);
    props.SetProp(PR_ATTACH_MIME_TAG_W, PictureMimeType(format));
    props.SetProp(PR_ATTACHMENT_HIDDEN, true);
    props.SetProp(PR_RENDERING_POSITION, -1);
    props.Save();
}

// Brings the photo attachment in line with `picture` and tells whether the
// contact then has a photo attachment and any attachment at all. Without a
// picture the photo goes only when the PIM side could have read it: one it
// cannot read is no reason to lose it.
struct TPhotoResult {
    bool HasPhoto;
    bool HasAttachments;
};
TPhotoResult SyncPhoto(IMessage* message, const QByteArray& picture) {
    const TAttachments attachments = AttachmentsOf(message);
    if (!picture.isEmpty()) {
        if (!attachments.HasPhoto || PhotoData(message, attachments.PhotoNumber) != picture)
            WritePhoto(message, !attachments.HasPhoto, attachments.PhotoNumber, picture);
        return {true, true};
    }
    if (!attachments.HasPhoto) return {false, attachments.Count > 0};
    if (PictureOfPhoto(PhotoData(message, attachments.PhotoNumber)).isEmpty()) return {true, true};
    CheckMAPIError(message->DeleteAttach(attachments.PhotoNumber, 0, nullptr, 0), message);
    return {false, attachments.Count > 1};
}

// An address as one text: the street, then postal code, city and state,
// then the country, each on a line of its own when it has a value.
QString WholeAddress(const TContactValues& values, const TAddress& address) {
    const auto joined = [&](std::initializer_list<int> parts, const QString& separator) {
        QStringList texts;
        for (int part : parts)
            if (const QString& text = values.Texts[address.Positions[part]]; !text.isEmpty())
                texts << text;
        return texts.join(separator);
    };
    QStringList lines{joined({0}, {}), joined({3, 1, 2}, QStringLiteral(" ")), joined({4}, {})};
    lines.removeAll(QString());
    return lines.join(QStringLiteral("\r\n"));
}

void SetNamed(TMAPIProps& props, TMsgStore& store, TNamedProperty named, const QString& value) {
    if (const ULONG tag = store.GetPropertyID(named)) props.SetProp(tag, value);
}

void SetNamed(TMAPIProps& props, TMsgStore& store, TNamedProperty named, bool value) {
    if (const ULONG tag = store.GetPropertyID(named)) props.SetProp(tag, value);
}

}  // namespace

void ReadContact(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID,
                 TContact& contact, TContactList& contacts) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const TContactValues values = ValuesOfMessage(store, message.Get());

    for (int i = 0; i < kColumnCount; ++i)
        if (kColumns[i].idField) contact.SetFieldByID(kColumns[i].idField, values.Texts[i]);

    if (values.Private)
        contact.SetStatus(isPrivate);
    else if (contact.Status() == isPrivate)
        contact.SetStatus(isPublic);

    if (values.Picture != contact.Picture()) contact.SetPicture(values.Picture);

    contacts.SetGroupNames(contact.idItem(), values.Categories);
    // The contact's own list loads the names from the database on first
    // use; loaded first, they are then replaced by the names just set.
    contact.GroupNames();
    contact.SetGroupNamesText(values.Categories.join(QStringLiteral(", ")));
}

QString WriteContact(TContact& contact, TMsgStore& store, IMAPIFolder* folder,
                     const QByteArray& entryID) {
    TMapiPtr<IMessage> message;
    if (!entryID.isEmpty())
        message = OpenMessage(folder, entryID);
    else
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
    const TContactValues values = ValuesOfContact(contact);
    const TPhotoResult photo = SyncPhoto(message.Get(), values.Picture);
    {
        TMAPIProps props(message.Get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.Contact"));
        SetNamed(props, store, npContactFileAs, contact.Subject());
        props.SetProp(PR_SUBJECT_W, contact.Subject());
        props.SetProp(PR_DISPLAY_NAME_W, contact.Subject());

        for (int i = 0; i < kColumnCount; ++i) {
            const TColumn& column = kColumns[i];
            if (!column.idField) continue;
            const ULONG tag = column.Tag != 0 ? column.Tag : store.GetPropertyID(column.Named);
            if (tag == 0) continue;
            if (IsDateColumn(i))
                props.SetDateTimeProp(tag, ParseDateText(values.Texts[i]));
            else
                props.SetProp(tag, values.Texts[i]);
        }

        std::vector<int32_t> emailList;
        int emailKinds = 0;
        for (size_t e = 0; e < kEmails.size(); ++e) {
            const QString& address = values.Texts[kEmails[e].Position];
            if (!address.isEmpty()) {
                emailList.push_back(static_cast<int32_t>(e));
                emailKinds |= 1 << e;
            }
            const QString displayName =
                address.isEmpty() || contact.Subject().isEmpty()
                    ? address
                    : contact.Subject() + QStringLiteral(" (") + address + QLatin1Char(')');
            SetNamed(props, store, kEmails[e].Address, address);
            SetNamed(props, store, kEmails[e].DisplayName, displayName);
            SetNamed(props, store, kEmails[e].AddrType,
                     address.isEmpty() ? QString() : QStringLiteral("SMTP"));
        }
        for (const TAddress& address : kAddresses)
            SetNamed(props, store, address.Whole, WholeAddress(values, address));
        for (size_t part = 0; part < kBusinessAddressTags.size(); ++part)
            props.SetProp(kBusinessAddressTags[part], values.Texts[kAddresses[1].Positions[part]]);

        if (const ULONG tag = store.GetPropertyID(npAddressBookProviderEmailList))
            props.SetProp(tag, emailList);
        if (const ULONG tag = store.GetPropertyID(npAddressBookProviderArrayType)) {
            // Zero is a value of its own here, not a deletion.
            SPropValue& kinds = props.NewPropValue(tag);
            kinds.Value.l = emailKinds;
        }

        SetNamed(props, store, npPrivate, values.Private);
        props.SetProp(PR_SENSITIVITY, values.Private ? kSensitivityPrivate : kSensitivityNormal);

        const ULONG categoriesTag = store.GetPropertyID(npCategories);
        if (categoriesTag) props.SetProp(categoriesTag, values.Categories);

        props.SetProp(PR_HASATTACH, photo.HasAttachments);
        SetNamed(props, store, npHasPicture, photo.HasPhoto);
        SetNamed(props, store, npSmartNoAttach, photo.HasPhoto);

        SetOrvaLink(props, store, contact);
        props.Save();
    }
    if (!entryID.isEmpty())
        return EntryIDToHex(static_cast<ULONG>(entryID.size()), entryID.constData());
    return SavedEntryIDStr(message.Get(), folder);
}

TContactPairing ReadContactPairing(TMsgStore& store, IMAPIFolder* folder,
                                   const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const std::array<ULONG, 2> linkTags = OrvaLinkTags(store);
    SizedSPropTagArray<5> tags{
        5, {PR_GIVEN_NAME_W, PR_SURNAME_W, PR_COMPANY_NAME_W, linkTags[0], linkTags[1]}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    TContactPairing pairing;
    if (count != 5) return pairing;
    const SPropValue* props = values.Get();
    pairing.FirstName = PropToString(props[0]);
    pairing.LastName = PropToString(props[1]);
    pairing.Company = PropToString(props[2]);
    pairing.Link = OrvaLinkOf(props + 3);
    return pairing;
}

QString ContactContent(TContact& contact) {
    return ContentOf(ValuesOfContact(contact));
}

QString OutlookContactContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    return ContentOf(ValuesOfMessage(store, message.Get()));
}
