// Shared set-up of the Outlook layer tests: a private configuration folder
// for the provider's profile file, a fixed time zone, the provider loaded.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "MAPIUtils.h"

// Zones as POSIX rules, so the tests need no time-zone database.
inline constexpr char kBerlin[] = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr char kSydney[] = "AEST-10AEDT,M10.1.0,M4.1.0/3";
inline constexpr char kNewYork[] = "EST5EDT,M3.2.0,M11.1.0";
inline constexpr char kKolkata[] = "IST-5:30";

class TOutlookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FConfig.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        SetTimeZone(kBerlin);
        ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
    }
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        UnloadMAPI();
    }

    static void SetTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    QString ProfileFile() const {
        return FConfig.path() + QStringLiteral("/Orva-Outlook Sync/mapi-profiles.ini");
    }
    QString ReadProfileFile() const {
        QFile file(ProfileFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir FConfig;
};
