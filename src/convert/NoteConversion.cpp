/*
 * Converts notes both ways between a PIM TNote and an Outlook sticky note, and builds texts that
 * compare the two. Reading and writing mirror each other: WriteNote stores the title, CR LF and
 * the first tab as PR_BODY_W, and ReadNote splits that body at its first CR. When writing, the
 * private status goes into both the npPrivate named property and PR_SENSITIVITY; when reading, it
 * comes from npPrivate only. ReadNotePairing reads the creation time and link, and NoteContent and
 * OutlookNoteContent give the same prefixed text for the PIM and the Outlook side.
 */
#include "NoteConversion.h"

#include "EntryIDs.h"
#include "ItemAccess.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "MAPIProps.h"
#include "MAPITables.h"
#include "MsgStore.h"
#include "Note.h"
#include "OutlItemInfo.h"
#include "PropReaders.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"

namespace {

// Sensitivity values of PR_SENSITIVITY.
constexpr int kSensitivityNormal = 0;
constexpr int kSensitivityPrivate = 2;
// Yellow, Outlook's default note colour.
constexpr int kNoteColorYellow = 3;

// The body an Outlook note gets: the title, then the first tab after a line
// break, cut to the longest body written.
QString NoteBody(TNote& note) {
    // Example: title "Shop" and first tab "milk" give "Shop\r\nmilk"; a note without tabs gives
    // just "Shop".
    QString body = note.Title();
    if (note.Tabs().Count() > 0) body += QStringLiteral("\r\n") + note.Tabs().Get(0)->Text();
    return body.left(kMaxNoteBody);
}

// The one-character prefix makes two notes with equal bodies differ when only their privacy
// differs, e.g. "PShop" against "-Shop".
QString ContentText(const QString& body, bool isPrivate) {
    return (isPrivate ? QStringLiteral("P") : QStringLiteral("-")) + body;
}

}  // namespace

void ReadNote(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID, TNote& note) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    SizedSPropTagArray<3> tags{3, {PR_CREATION_TIME, PR_BODY_W, NamedTagOrNull(store, npPrivate)}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    // A store that answers with another count leaves `note` untouched.
    if (count != 3) return;
    const SPropValue* props = values.Get();

    note.SetCreated(PropToDateTime(props[0]));
    const QString body = PropToText(props[1], message.Get(), PR_BODY_W);
    // With no CR the whole body becomes the title and the first tab ends up empty.
    const qsizetype cr = body.indexOf(QLatin1Char('\r'));
    note.SetTitle(cr < 0 ? body : body.left(cr));
    // Ensures there is a first tab to receive the rest of the body.
    if (note.Tabs().Count() == 0) note.Tabs().AddNew();
    // The title setter keeps the length (control characters become blanks),
    // so the first tab starts after the title and its CR LF.
    note.Tabs().Get(0)->SetText(body.mid(note.Title().size() + 2));

    // A set flag makes the note private; a clear flag only turns a private note public and leaves
    // any other status as it is.
    if (PropToBoolean(props[2]))
        note.SetStatus(isPrivate);
    else if (note.Status() == isPrivate)
        note.SetStatus(isPublic);
}

QString WriteNote(TNote& note, TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message;
    // An existing note is opened; an empty identifier makes a new message in `folder`.
    if (!entryID.isEmpty()) {
        message = OpenMessage(folder, entryID);
    } else {
        CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
    }
    {
        // All values are queued on props and written by the single Save at the end of this block.
        TMAPIProps props(message.Get());
        props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.StickyNote"));
        props.SetProp(PR_CREATION_TIME, note.Created());
        props.SetProp(PR_SUBJECT_W, note.Title());
        props.SetProp(PR_BODY_W, NoteBody(note));
        // The colour is written only when the store maps the named property, and it is always
        // yellow.
        if (const ULONG colorTag = store.GetPropertyID(npNoteColor))
            props.SetProp(colorTag, kNoteColorYellow);
        const bool isPrivateNote = note.Status() == isPrivate;
        if (const ULONG privateTag = store.GetPropertyID(npPrivate))
            props.SetProp(privateTag, isPrivateNote);
        // PR_SENSITIVITY is written even when the store cannot map npPrivate.
        props.SetProp(PR_SENSITIVITY, isPrivateNote ? kSensitivityPrivate : kSensitivityNormal);
        SetOrvaLink(props, store, note);
        props.Save();
    }
    // An existing note keeps the identifier it was opened by, so the store is not asked again.
    if (!entryID.isEmpty())
        return EntryIDToHex(static_cast<ULONG>(entryID.size()), entryID.constData());
    return SavedEntryIDStr(message.Get(), folder);
}

TNotePairing ReadNotePairing(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    const std::array<ULONG, 2> linkTags = OrvaLinkTags(store);
    // The link tags sit at positions 1 and 2, which is why OrvaLinkOf is given values + 1.
    SizedSPropTagArray<3> tags{3, {PR_CREATION_TIME, linkTags[0], linkTags[1]}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    TNotePairing pairing;
    // On a count mismatch the pairing keeps Created 0 and a link whose idItem 0 means no link.
    if (count != 3) return pairing;
    pairing.Created = PropToDateTime(values.Get()[0]);
    pairing.Link = OrvaLinkOf(values.Get() + 1);
    return pairing;
}

QString NoteContent(TNote& note) {
    return ContentText(NoteBody(note), note.Status() == isPrivate);
}

QString OutlookNoteContent(TMsgStore& store, IMAPIFolder* folder, const QByteArray& entryID) {
    TMapiPtr<IMessage> message = OpenMessage(folder, entryID);
    SizedSPropTagArray<2> tags{2, {PR_BODY_W, NamedTagOrNull(store, npPrivate)}};
    ULONG count = 0;
    TMAPIBuffer<SPropValue> values;
    CheckMAPIError(message->GetProps(tags.Ptr(), 0, &count, values.Put()), message.Get());
    if (count != 2) return QString();
    const SPropValue* props = values.Get();
    // The body goes through the same ContentText as NoteContent, so equal content gives equal
    // strings.
    return ContentText(PropToText(props[0], message.Get(), PR_BODY_W), PropToBoolean(props[1]));
}
