// A private configuration folder per test, so the provider's profile file
// never touches the user's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "mapi/MapiEntryPoints.h"

// Fixture that gives each test its own configuration folder. SetUp points XDG_CONFIG_HOME at a new
// folder before MAPIInitialize, so the provider's profile file ends up inside it. TearDown
// uninitialises first and only then deletes the folder with everything in it.
class TMapiConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orva-mapi-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        FDir = pattern;
        // The last argument, 1, overwrites any value the user's environment already holds.
        setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        MAPIUninitialize();
        std::filesystem::remove_all(FDir);
    }

    // The path the tests read and write as the provider's profile file. The provider or WriteFile
    // creates its folder on demand.
    std::string ProfileFile() const { return FDir + "/Orva-Outlook Sync/mapi-profiles.ini"; }

    // A file that does not exist reads as an empty string, which lets tests search it for text
    // that must be absent.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        // The parent folder is created first, so a profile file can be written before the provider
        // has made its folder.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string FDir;
};
