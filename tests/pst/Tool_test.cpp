// The orva-pst tool as a user runs it: output of info and dump, exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "PstTestUtil.h"

namespace pst::test {
namespace {

// Status stays -1 when popen fails or the tool does not exit normally.
struct TRun {
    int Status = -1;
    std::string Output;
};

// Tests run in the build's bin/ folder, beside the tool.
TRun RunTool(const std::string& arguments) {
    TRun run;
    // stderr is merged into the captured output, so usage and error messages can be checked too.
    FILE* pipe = ::popen(("./orva-pst " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.Output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status, and only a normal exit yields the tool's own exit code.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Wraps a path in single quotes so spaces survive the shell; nothing inside is escaped.
std::string Quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

TEST(OrvaPstTool, InfoShowsFormatEncodingAndFolderTreeWithCounts) {
    const TRun run = RunTool("info " + Quoted(Sample("java-libpst_dist-list.pst")));
    ASSERT_EQ(run.Status, 0) << run.Output;
    // Each expected line includes its leading spaces and its newline, so only a whole-line match
    // passes.
    for (const char* line :
         {"format: Unicode (version 23)\n", "encoding: permute\n", "allocation maps: valid\n",
          "store: Personal Folders\n", "      Contacts: 2 items, IPM.Contact 1, IPM.DistList 1\n",
          "      Calendar: 1 item, IPM.Appointment 1\n",
          "    IPM_COMMON_VIEWS: 0 items; 3 associated\n"})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << "\nin:\n" << run.Output;

    const TRun ansi = RunTool("info " + Quoted(Sample("go-pst_32-bit.pst")));
    EXPECT_NE(ansi.Output.find("format: ANSI (version 14)\n"), std::string::npos) << ansi.Output;
}

TEST(OrvaPstTool, DumpPrintsEveryPropertyOfTheFolderItems) {
    const TRun run = RunTool("dump " + Quoted(Sample("java-libpst_dist-list.pst")) +
                             " 'Top of Personal Folders/Calendar'");
    ASSERT_EQ(run.Status, 0) << run.Output;
    // rfind at position 0 returning 0 means the output begins with the folder line.
    EXPECT_EQ(run.Output.rfind("folder \"Top of Personal Folders/Calendar\" ", 0), 0u)
        << run.Output.substr(0, 200);
    for (const char* part :
         {"\nitem 0 ", "  0x001A001F = \"IPM.Appointment\"\n",
          "{00062002-0000-0000-C000-000000000046}/0x8216 = hex:04300430", "  attachment 1\n",
          "    embedded message\n", "      0x1000001F = \"This is the one at 10\\r\\n\"\n"})
        EXPECT_NE(run.Output.find(part), std::string::npos) << part;

    // 8-bit text in the message's code page: Shift-JIS, which the contact's
    // internet code page names by family.
    const TRun ansi = RunTool("dump " + Quoted(Sample("pstextractor_contacts97-2002.pst")));
    ASSERT_EQ(ansi.Status, 0) << ansi.Output;
    EXPECT_NE(ansi.Output.find("  0x3001001E = \"Mr. イグザンプル ドット コム 殿\"\n"),
              std::string::npos);
}

TEST(OrvaPstTool, FailuresGiveAMessageAndStatus) {
    struct TCase {
        std::string Arguments;
        int Status;
        std::string Message;
    };
    // Usage errors exit with 2, and failures on a given file or folder exit with 1.
    const TCase cases[] = {
        {"", 2, "usage: orva-pst"},
        {"info", 2, "usage: orva-pst"},
        {"info /nonexistent/file.pst", 1, "cannot open /nonexistent/file.pst"},
        {"info " + Quoted(Sample(kBadChecksumSample)), 1,
         "header checksum (dwCRCPartial) is wrong"},
        {"dump " + Quoted(Sample("pstsdk_sample1.pst")) + " 'No such folder'", 1,
         "no folder \"No such folder\""},
    };
    for (const TCase& c : cases) {
        // Adds this case's arguments to any failure reported inside the loop body.
        SCOPED_TRACE(c.Arguments);
        const TRun run = RunTool(c.Arguments);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Output.find(c.Message), std::string::npos) << run.Output;
    }
}

}  // namespace
}  // namespace pst::test
