// Reading MAPI tables.
#pragma once

#include <QString>
#include <functional>
#include <initializer_list>

#include "mapi/MapiInterfaces.h"

// Sets the columns and passes every row, in table order, to `onRow`
// (the row's values in column order). Every call is checked.
void ForEachRow(IMAPITable* table, std::initializer_list<ULONG> columns,
                const std::function<void(const SRow& row)>& onRow);

// Entry ID string of the last item in the folder's contents table (default
// order: the item just created); empty for an empty folder.
QString LastItemIDStr(IMAPIFolder* folder);
