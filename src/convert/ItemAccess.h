// What every conversion does with the Outlook item it reads or writes:
// open it by entry identifier, learn a saved new item's identifier, and
// ask for a named property that the store may not map.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

#include "MAPIError.h"
#include "MAPIMemory.h"
#include "OutlookTypes.h"
#include "mapi/MapiInterfaces.h"
#include "mapi/MapiPtr.h"

class TMsgStore;

// The item `entryID` of `folder`, opened for reading and, where the store
// allows, writing. Raises the MAPI error.
TMapiPtr<IMessage> OpenMessage(IMAPIFolder* folder, const QByteArray& entryID);

// The entry ID string of a message just saved in `folder`: its own
// PR_ENTRYID, or, from a store that does not tell it, the folder's last item.
QString SavedEntryIDStr(IMessage* message, IMAPIFolder* folder);

// The tag of a named property to ask GetProps for; a PT_NULL tag that reads
// as absent when the store cannot map it.
ULONG NamedTagOrNull(TMsgStore& store, TNamedProperty property);

// PR_IMPORTANCE and its values.
inline constexpr ULONG kImportanceTag = 0x00170003;
inline constexpr int kImportanceLow = 0;
inline constexpr int kImportanceNormal = 1;
inline constexpr int kImportanceHigh = 2;

// The importance of a PIM priority (-3..3): -2 and -1 low, 2 and 3 high,
// the rest normal.
int ImportanceOfPriority(int priority);

// A binary value; one too large to come back inline is read through a
// stream. Any other kind of value, or one larger than `maxBytes`, reads as
// empty.
QByteArray BinaryOf(const SPropValue& value, IMAPIProp* object, ULONG tag, qsizetype maxBytes);

// One column of a conversion's column set: a fixed tag, or (Tag 0) a named
// property.
struct TItemColumn {
    ULONG Tag;
    TNamedProperty Named;
};

// The values of a column set of one Outlook item, read in one GetProps;
// absent ones (and all of them, from a store that answers with another
// count) are PT_NULL / PT_ERROR values that read as empty.
template <size_t N>
class TItemColumns {
public:
    TItemColumns(TMsgStore& store, IMessage* message, const std::array<TItemColumn, N>& columns)
        : FMessage(message) {
        std::array<ULONG, N + 1> tags{};
        tags[0] = N;
        for (size_t i = 0; i < N; ++i) {
            FTags[i] = columns[i].Tag ? columns[i].Tag : NamedTagOrNull(store, columns[i].Named);
            tags[1 + i] = FTags[i];
        }
        ULONG count = 0;
        CheckMAPIError(message->GetProps(reinterpret_cast<LPSPropTagArray>(tags.data()), 0, &count,
                                         FBuffer.Put()),
                       message);
        if (count == N) FProps = FBuffer.Get();
    }
    const SPropValue& operator[](int position) const { return FProps ? FProps[position] : kAbsent; }
    IMessage* Message() const { return FMessage; }
    ULONG Tag(int position) const { return FTags[position]; }

private:
    static inline const SPropValue kAbsent = {PROP_TAG(PT_NULL, 0), 0, {}};
    IMessage* FMessage;
    std::array<ULONG, N> FTags{};
    TMAPIBuffer<SPropValue> FBuffer;
    const SPropValue* FProps = nullptr;
};
