// A fresh PIM database per test, attached as its administrator (user 1, full
// access), with the English language texts loaded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "DB.h"
#include "Database.h"
#include "LngConst.h"
#include "Params.h"
#include "Status.h"
#include "TestDatabase.h"

class ModelTest : public testing::Test {
protected:
    void SetUp() override {
        SetMainThread();
        Params.LanguageFile = "English.lng";
        LoadLanguages();
        UserRights = TUserRights{};
        UserRights.UserMask = 1;
        UserRights.WriteAccessMask = 1;
        UserRights.FullAccess = true;
        db = base.Attach();
    }
    void TearDown() override {
        db.reset();
        UserRights = TUserRights{};
    }

    int64_t ReadInt(const QString& sql, int64_t param) { return db->ReadFieldAsInt64(sql, param); }
    QString ReadText(const QString& sql, int64_t param) {
        return db->ReadFieldAsString(sql, param);
    }
    TDateTime ReadTime(const QString& sql, int64_t param) {
        return db->ReadFieldAsDateTime(sql, param);
    }

    // Lets the clock move so that a later stamp differs from an earlier one.
    static void Tick() { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }

    TTestDatabase base;
    std::unique_ptr<TDB> db;
};
