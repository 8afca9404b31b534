#include "MAPITables.h"

#include <vector>

#include "MAPIError.h"
#include "MAPIMemory.h"

void ForEachRow(IMAPITable* table, std::initializer_list<ULONG> columns,
                const std::function<void(const SRow& row)>& onRow) {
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
        for (ULONG i = 0; i < rows.Count(); ++i) onRow(rows.Row(i));
    }
}
