// An item that owns a recurrence rule in tests: a to-do id, the times a
// rule without a start takes its start from, and no row of its own.
#pragma once

#include "OrvaItem.h"
#include "RepeatInfo.h"

class TTestRepeatOwner : public TOrvaItem, public TRepeatOwner {
public:
    explicit TTestRepeatOwner(TOrvaItemList* list = nullptr) : TOrvaItem(list, itToDo) {}

    TDateTime StartTime() const override { return Start; }
    TDateTime EndTime() const override { return End; }
    QString FullText() override { return {}; }
    void LoadFromSQL(TSQL&) override {}

    TDateTime Start = 0;
    TDateTime End = 0;

protected:
    void BindStore(TSQL&) override {}
    void BindUserData(TSQL&) override {}
};
