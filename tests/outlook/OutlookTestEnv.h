// Shared set-up of the Outlook layer tests: a private configuration folder
// for the provider's profile file, a fixed time zone, the provider loaded.
#pragma once

#include "MAPIUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

class TOutlookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FConfig.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig.path()));
        SetTimeZone("Europe/Berlin");
        ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
    }
    void TearDown() override {
        while (MAPIStartCount() > 0)
            StopMAPI(true);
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
