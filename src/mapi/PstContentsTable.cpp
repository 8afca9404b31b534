// A folder's contents table: rows made when they are read, from the
// folder's table context where it holds the column, from the message for
// the columns it lacks. The table keeps only its rows' NIDs.
#include <algorithm>

#include "MemTable.h"
#include "PstObjects.h"
#include "pst/CodePage.h"
#include "pst/PropContext.h"
#include "pst/PropIds.h"
#include "pst/TableContext.h"

namespace orva::mapi {

namespace {

// The table context's row id and version: columns of the table alone, which
// the message itself does not have.
constexpr uint16_t kPidLtpRowId = 0x67F2, kPidLtpRowVer = 0x67F3;

class TContentsRows final : public IRowSource {
public:
    TContentsRows(TPstContextPtr context, pst::TNid folder, pst::TNid tableNid,
                  std::vector<pst::TNid> nids)
        : FContext(std::move(context)),
          FFolder(folder),
          FTableNid(tableNid),
          FNids(std::move(nids)) {}

    size_t RowCount() override { return FNids.size(); }

    HRESULT ReadRows(size_t first, size_t count, const std::vector<ULONG>& columns,
                     const std::function<HRESULT(const TPropBag&)>& each) override {
        std::lock_guard lock(FContext->Lock);
        TLastError ignored;
        return Guarded(FContext->Path, ignored, [&]() -> HRESULT {
            // The table as it is now: rows saved since the table was opened
            // show their new values, deleted ones only their identity.
            const std::shared_ptr<TCachedTable> table = FContext->Table(FTableNid);
            const std::string parentId = FContext->EntryIdOf(FFolder);
            const uint32_t codePage = FContext->File().CodePage();
            for (size_t i = first; i < first + count && i < FNids.size(); ++i) {
                const pst::TNid nid = FNids[i];
                TPropBag row;
                const std::string id = FContext->EntryIdOf(nid);
                row.Set(TPropValue::Binary(PR_ENTRYID, id));
                row.Set(TPropValue::Binary(PR_INSTANCE_KEY, id));
                row.Set(TPropValue::Binary(PR_STORE_ENTRYID, FContext->StoreEntryID));
                row.Set(TPropValue::Long(PR_OBJECT_TYPE, MAPI_MESSAGE));
                row.Set(TPropValue::Binary(PR_PARENT_ENTRYID, parentId));
                const std::optional<size_t> at = table ? table->RowOf(nid, i) : std::nullopt;
                std::vector<uint16_t> fromMessage;
                for (ULONG column : columns) {
                    const auto propId = static_cast<uint16_t>(PROP_ID(column));
                    if (row.Find(propId)) continue;
                    if (!at || !FromTable(*table->Table, *at, column, codePage, row))
                        fromMessage.push_back(propId);
                }
                if (!fromMessage.empty()) FromMessage(nid, fromMessage, codePage, row);
                if (HRESULT hr = each(row); FAILED(hr)) return hr;
            }
            return S_OK;
        });
    }

private:
    // Adds the cell of `row` for the column `tag` asks for to `bag`; false
    // when the table cannot tell: no such column, no cell (the message may
    // hold the property in a type other than the column's), or 8-bit text
    // (whose code page is the message's). A named column's missing cell
    // does tell, for the column's own type: its writers (Outlook, and ours)
    // fill it from every message that has the property in that type, and a
    // value of another type would not be returned for it. Text types are
    // left out, as 8-bit and Unicode text convert into each other.
    static bool FromTable(const pst::TTableContext& table, size_t row, ULONG tag, uint32_t codePage,
                          TPropBag& bag) {
        const auto propId = static_cast<uint16_t>(PROP_ID(tag));
        if (propId == kPidLtpRowId || propId == kPidLtpRowVer) return false;
        for (const pst::TColumn& column : table.Columns()) {
            if (column.Id() != propId) continue;
            const uint16_t baseType = column.Type() & ~pst::ptMultiFlag;
            if (baseType == pst::ptString8) return false;
            std::optional<pst::TPropValue> cell = table.Cell(row, propId);
            if (!cell)
                return propId >= 0x8000 && column.Type() == PROP_TYPE(tag) &&
                       baseType != pst::ptUnicode;
            TPropValue value;
            if (!FromPstValue(propId, *cell, codePage, value)) return false;
            // Large values are left out of table rows, as from the message.
            if (!IsLarge(value)) bag.Set(std::move(value));
            return true;
        }
        return false;
    }

    // Adds what the message has of `ids` (and the identity every message
    // reports), reading only those of its properties.
    void FromMessage(pst::TNid nid, const std::vector<uint16_t>& ids, uint32_t codePage,
                     TPropBag& row) {
        pst::TPstFile& file = FContext->File();
        const std::optional<pst::TNodeEntry> node = file.Nodes().FindNode(nid);
        if (!node) return;  // deleted since the table was opened
        auto wanted = [&](uint16_t id) {
            return pst::NamesCodePage(id) || std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        TPropBag values = FromPstProps(pst::ReadWantedProps(file.Nodes(), *node, wanted), codePage);
        // The rest of the identity every message reports, when asked for.
        if (std::any_of(ids.begin(), ids.end(), [](uint16_t id) {
                return id == PROP_ID(PR_RECORD_KEY) || id == PROP_ID(PR_STORE_RECORD_KEY) ||
                       id == PROP_ID(PR_ACCESS_LEVEL);
            }))
            AddObjectIdentity(*FContext, nid, MAPI_MESSAGE, values);
        const TPropBag small = WithoutLargeValues(std::move(values));
        for (const auto& value : small.Values())
            if (!row.Find(PROP_ID(value.Tag))) row.Set(value);
    }

    TPstContextPtr FContext;
    pst::TNid FFolder, FTableNid;
    std::vector<pst::TNid> FNids;  // the rows when the table was opened
};

}  // namespace

HRESULT NewPstContentsTable(const TPstContextPtr& context, pst::TNid folder, bool associated,
                            LPMAPITABLE* result) {
    const pst::TNid tableNid =
        pst::SiblingNid(folder, associated ? pst::ntAssocContentsTable : pst::ntContentsTable);
    std::vector<pst::TNid> nids;
    // A search folder's results are messages of other folders: it has none.
    if (pst::NidType(folder) != pst::ntSearchFolder || associated)
        if (const std::shared_ptr<TCachedTable> table = context->Table(tableNid)) {
            nids.reserve(table->Table->RowCount());
            for (size_t row = 0; row < table->Table->RowCount(); ++row)
                nids.push_back(table->Table->RowId(row));
        }
    *result = new TMemTable(
        std::make_unique<TContentsRows>(context, folder, tableNid, std::move(nids)), {PR_ENTRYID});
    return S_OK;
}

}  // namespace orva::mapi
