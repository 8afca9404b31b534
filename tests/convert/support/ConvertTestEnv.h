// Shared set-up of the conversion and synchronisation tests: a fresh PIM
// database attached as its administrator, the English texts, a fixed time
// zone with daylight saving (so that local/UTC shifts are exercised), the
// provider library loaded for MAPI memory, and an in-memory store.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "DB.h"
#include "Database.h"
#include "EntryIDs.h"
#include "LngConst.h"
#include "MAPILoader.h"
#include "MAPITime.h"
#include "MemStore.h"
#include "MsgStore.h"
#include "OutlookTypes.h"
#include "Params.h"
#include "Status.h"
#include "TestDatabase.h"

class ConvertTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        SetMainThread();
        Params.LanguageFile = "English.lng";
        LoadLanguages();
        UserRights = TUserRights{};
        UserRights.UserMask = 1;
        UserRights.WriteAccessMask = 1;
        UserRights.FullAccess = true;
        ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
        db = base.Attach();
        store = std::make_unique<TMemStore>();
        msgStore = std::make_unique<TMsgStore>(store.get());
    }
    void TearDown() override {
        msgStore.reset();
        store.reset();
        db.reset();
        UserRights = TUserRights{};
    }

    ULONG Named(TNamedProperty property) { return msgStore->GetPropertyID(property); }
    static QString Hex(const QByteArray& id) {
        return EntryIDToHex(static_cast<ULONG>(id.size()), id.constData());
    }
    // A stored Outlook note in `folder`.
    TMemMessage* AddOutlookNote(TMemFolder* folder, const QString& body, double createdUTC = 0,
                                const QByteArray& id = QByteArray()) {
        TMemProps props;
        props[PR_MESSAGE_CLASS_W].Text = QStringLiteral("IPM.StickyNote");
        props[PR_BODY_W].Text = body;
        props[PR_SUBJECT_W].Text = body.section(QLatin1Char('\r'), 0, 0);
        if (createdUTC != 0) props[PR_CREATION_TIME].Int = MemFileTime(createdUTC);
        if (!id.isEmpty()) props[PR_ENTRYID].Binary = id;
        return folder->AddMessage(props);
    }

    TTestDatabase base;
    std::unique_ptr<TDB> db;
    std::unique_ptr<TMemStore> store;
    std::unique_ptr<TMsgStore> msgStore;
};
