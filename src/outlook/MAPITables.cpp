/*
 * Reads MAPI tables. ForEachRow sets the columns, rewinds the table and passes each row to a
 * callback, one batch of up to 500 rows at a time. LastItemIDStr reads the entry identifier from
 * the last row of a folder's contents table. Each batch's row set is freed before the next one is
 * read, so a callback must copy any data it keeps.
 */
#include "MAPITables.h"

#include <vector>

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPIMemory.h"
#include "mapi/MapiPtr.h"

void ForEachRow(IMAPITable* table, std::initializer_list<ULONG> columns,
                const std::function<void(const SRow& row)>& onRow) {
    // Builds an SPropTagArray in place, the count followed by the tags: two columns give {2, tag1,
    // tag2}.
    std::vector<ULONG> tags(columns.size() + 1);
    tags[0] = static_cast<ULONG>(columns.size());
    std::copy(columns.begin(), columns.end(), tags.begin() + 1);
    CheckMAPIError(table->SetColumns(reinterpret_cast<LPSPropTagArray>(tags.data()), 0), table);
    CheckMAPIError(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr), table);
    // A table may hand out fewer rows than asked for; read until it has none.
    constexpr LONG kBatch = 500;
    while (true) {
        TRowSet rows;
        CheckMAPIError(table->QueryRows(kBatch, 0, rows.Put()), table);
        if (rows.Count() == 0) break;
        // The rows of this batch are freed when `rows` goes out of scope at the end of the loop
        // body.
        for (ULONG i = 0; i < rows.Count(); ++i) onRow(rows.Row(i));
    }
}

QString LastItemIDStr(IMAPIFolder* folder) {
    TMapiPtr<IMAPITable> table;
    CheckMAPIError(folder->GetContentsTable(0, table.Put()), folder);
    SizedSPropTagArray<1> columns{1, {PR_ENTRYID}};
    CheckMAPIError(table->SetColumns(columns.Ptr(), 0), table.Get());
    ULONG count = 0;
    CheckMAPIError(table->GetRowCount(0, &count), table.Get());
    // An empty table returns before the seek, because there is no last row to move to.
    if (count == 0) return {};
    // Moves to one row before the end, which is the last row.
    CheckMAPIError(table->SeekRow(BOOKMARK_END, -1, nullptr), table.Get());
    TRowSet rows;
    CheckMAPIError(table->QueryRows(1, 0, rows.Put()), table.Get());
    // A row with no value, or an entry ID that could not be read as binary, gives an empty result
    // instead of raising.
    if (rows.Count() == 0 || rows.Row(0).cValues < 1) return {};
    const SPropValue& id = rows.Row(0).lpProps[0];
    if (PROP_TYPE(id.ulPropTag) != PT_BINARY) return {};
    return EntryIDToHex(id.Value.bin);
}
