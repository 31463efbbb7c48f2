// What the unzip component's settings do: the overwrite question and its answers,
// recursion, the file pattern, permission bits, progress, and the results kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

#include <algorithm>
#include <ctime>

using namespace enginetest;
using Answer = EngineUi::OverwriteAnswer;

namespace {

// a.txt, b.txt, c.txt, d.txt in order, a folder with e.txt, and a set-user-id program.
void MakeArchive(const std::string& archive)
{
    // In the script, 0o106755 is a regular file (0o100000) with set-user-id and set-group-id
    // (0o6000) over 0o755; create_system 3 marks the entry as made on Unix, so the upper 16 bits
    // of external_attr are read as that mode.
    const CommandResult made = Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('a.txt', 'b.txt', 'c.txt', 'd.txt', 'sub/e.txt'):
        z.writestr(name, 'new ' + name)
    info = zipfile.ZipInfo('suid', (2020, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = 0o106755 << 16
    z.writestr(info, b'#!/bin/sh\n')
)PY",
                                      {archive});
    ASSERT_EQ(made.status, 0) << made.output;
}

// One scripted run. `asked` can be shorter than the four files already there, because an answer
// for all settles the later ones; a name missing from `replaced` must still hold its old content.
struct OverwriteCase {
    const char* label;
    std::vector<Answer> answers;
    std::vector<std::string> asked;     // the files asked about, in member order
    std::vector<std::string> replaced;  // of a, b, c, d (all exist before)
};

class OverwriteQuestion : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteQuestion, AnsweredInMemberOrder)
{
    const OverwriteCase& c = GetParam();
    TempDir dir;
    MakeArchive(dir / "x.zip");
    const std::string dest = dir / "dest";
    MakeFolders(dest);
    // "old" differs from every member's content ("new " and its name), so the content alone shows
    // afterwards whether a file was replaced.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) WriteFile(dest + "/" + name, "old");

    TUnzipFile unzip;
    ScriptedUi ui;
    ui.answers = c.answers;
    unzip.SetEngineUi(&ui);
    unzip.Options = TUnzipFile::RecurseFlag;
    unzip.lpszZipFile.SetText((dir / "x.zip").c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract)) << unzip.ErrorCode;

    std::vector<std::string> asked;
    for (const std::string& path : ui.asked) asked.push_back(path.substr(dest.size() + 1));
    EXPECT_EQ(asked, c.asked);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
        EXPECT_EQ(ReadFile(dest + "/" + name), replaced ? std::string("new ") + name : "old") << name;
    }
    EXPECT_EQ(ReadFile(dest + "/sub/e.txt"), "new sub/e.txt");  // new files need no question
}

// In NoThenYesToAll, a.txt is kept, b.txt is replaced, and c.txt and d.txt are replaced without a
// question, so two answers serve four files. The label becomes part of the test name, so it must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteQuestion,
    ::testing::Values(
        OverwriteCase{"YesNoYesNo", {Answer::Yes, Answer::No, Answer::Yes, Answer::No},
                      {"a.txt", "b.txt", "c.txt", "d.txt"}, {"a.txt", "c.txt"}},
        OverwriteCase{"NoThenYesToAll", {Answer::No, Answer::YesToAll},
                      {"a.txt", "b.txt"}, {"b.txt", "c.txt", "d.txt"}},
        OverwriteCase{"YesThenNoToAll", {Answer::Yes, Answer::NoToAll}, {"a.txt", "b.txt"}, {"a.txt"}}),
    [](const auto& info) { return std::string(info.param.label); });

// The question tells the sizes and times of the file there and of the member; Cancel
// stops the extraction at once, as the progress Cancel does: nothing more is written.
TEST(ExtractOptions, OverwriteQuestionTellsBothFilesAndCancelStops)
{
    TempDir dir;
    const CommandResult made = Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('a.txt', 'b.txt', 'c.txt'):
        z.writestr(zipfile.ZipInfo(name, (2021, 2, 3, 4, 5, 6)), 'new ' + name)
)PY",
                                      {dir / "x.zip"});
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string dest = dir / "dest";
    MakeFolders(dest);
    // c.txt is not created here, so its appearance in the tree below would show that the
    // extraction went on after Cancel. The old content has 4 bytes and the member's 9, so mixed-up
    // sizes would be noticed.
    for (const char* name : {"a.txt", "b.txt"}) {
        WriteFile(dest + "/" + name, "old!");
        SetMtime(dest + "/" + name, 1600000000);
    }

    TUnzipFile unzip;
    ScriptedUi ui;
    ui.answers = {Answer::Cancel};
    unzip.SetEngineUi(&ui);
    unzip.Options = TUnzipFile::RecurseFlag;
    unzip.lpszZipFile.SetText((dir / "x.zip").c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_FALSE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(unzip.ErrorCode, ENGINE_ERR_CANCELLED);

    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(ui.queries.size(), 1u);
    const OverwriteQuery& query = ui.queries[0];
    EXPECT_EQ(query.path, dest + "/a.txt");
    EXPECT_EQ(query.existingSize, 4u);
    EXPECT_EQ(query.existingTime, 1600000000);
    EXPECT_EQ(query.newSize, 9u);
    std::tm stamp{};
    // tm_year counts from 1900 and tm_mon from 0, so 121 and 1 are February 2021.
    stamp.tm_year = 121, stamp.tm_mon = 1, stamp.tm_mday = 3, stamp.tm_hour = 4, stamp.tm_min = 5, stamp.tm_sec = 6;
    // -1 leaves it to mktime to find whether daylight saving time applies on that date in the
    // machine's time zone.
    stamp.tm_isdst = -1;
    EXPECT_EQ(query.newTime, static_cast<std::int64_t>(std::mktime(&stamp)));  // local time, as stored
    EXPECT_EQ(Tree(dest), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "old!");
    EXPECT_EQ(ReadFile(dest + "/b.txt"), "old!");
}

TEST(ExtractOptions, OverwriteFlagAndMissingUi)
{
    TempDir dir;
    MakeArchive(dir / "x.zip");
    const std::string dest = dir / "dest";
    MakeFolders(dest);
    WriteFile(dest + "/a.txt", "old");

    TUnzipFile unzip;
    unzip.lpszZipFile.SetText((dir / "x.zip").c_str());
    unzip.lpszDestination.SetText(dest.c_str());
    unzip.lpszFileSpec.SetText("*.*");

    // No flag and nobody to ask: existing files are kept, the rest extracted.
    unzip.Options = TUnzipFile::RecurseFlag;
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "old");
    EXPECT_EQ(ReadFile(dest + "/b.txt"), "new b.txt");

    // The flag replaces without a question.
    ScriptedUi ui;
    // The first run has already written the other members, so this one meets existing files
    // throughout, and an empty `asked` speaks for the flag, not for a lack of conflicts.
    unzip.SetEngineUi(&ui);
    unzip.Options = TUnzipFile::OverWriteFlag | TUnzipFile::RecurseFlag;
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "new a.txt");
    EXPECT_TRUE(ui.asked.empty());
}

TEST(ExtractOptions, RecursionPatternAndPermissions)
{
    TempDir dir;
    MakeArchive(dir / "x.zip");
    TUnzipFile unzip;
    unzip.lpszZipFile.SetText((dir / "x.zip").c_str());

    // Without recursion every file lands in the destination itself.
    unzip.Options = TUnzipFile::OverWriteFlag;
    unzip.lpszDestination.SetText((dir / "flat").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    // sub/e.txt comes out as e.txt, and no sub/ folder is made. This run also leaves flat/suid for
    // the permission check at the end.
    EXPECT_EQ(Tree(dir / "flat"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "suid"}));

    // A pattern picks members by name.
    unzip.Options = TUnzipFile::OverWriteFlag | TUnzipFile::RecurseFlag;
    unzip.lpszDestination.SetText((dir / "some").c_str());
    // Of the six names only sub/e.txt ends in e.txt; Tree lists its folder as a separate entry
    // with a slash at the end.
    unzip.lpszFileSpec.SetText("*e.txt");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(Tree(dir / "some"), (std::vector<std::string>{"sub/", "sub/e.txt"}));
    unzip.lpszFileSpec.SetText("nothing*");
    EXPECT_FALSE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(unzip.ErrorCode, ENGINE_ERR_NO_MATCH);

    // Permission bits are restored without set-user-id, set-group-id and sticky.
    struct stat st {};
    ASSERT_EQ(stat((dir / "flat/suid").c_str(), &st), 0);
    // The mask 07777 keeps the special bits in the comparison: had they been restored from the
    // stored 06755, the result would be 06755 and not 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(ExtractOptions, ProgressReportsEveryByteAndFinishes)
{
    TempDir dir;
    const std::string archive = dir / "x.zip";
    WriteFile(dir / "big.bin", NoiseBytes(3 * 1024 * 1024));
    WriteFile(dir / "small.txt", "small");
    ASSERT_EQ(Shell("zip -q -j " + Quote(archive) + " " + Quote(dir / "big.bin") + " " + Quote(dir / "small.txt"))
                  .status,
              0);

    TUnzipFile unzip;
    ScriptedUi ui;
    unzip.SetEngineUi(&ui);
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText((dir / "out").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_GE(ui.progressCalls, 3);  // each member, then the end
    EXPECT_TRUE(ui.monotonic);
    // The total counts uncompressed bytes: 3145728 of big.bin and 5 of small.txt make 3145733.
    EXPECT_EQ(ui.lastTotal, 3u * 1024 * 1024 + 5);
    EXPECT_EQ(ui.lastDone, ui.lastTotal);
    EXPECT_EQ(ui.finishedCalls, 1);

    // Without the progress sub-option nothing is reported.
    ScriptedUi quiet;
    unzip.SetEngineUi(&quiet);
    // The first run reported without setting any sub-option, so progress is on by default and has
    // to be cleared here. A new ScriptedUi keeps the first run's counts out of the checks.
    unzip.wUnzipSubOptions = 0;
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_EQ(quiet.progressCalls, 0);
    EXPECT_EQ(quiet.finishedCalls, 0);
}

TEST(ExtractOptions, CountKeptAcrossFailuresAndEnumerationEnds)
{
    TempDir dir;
    MakeArchive(dir / "x.zip");
    TUnzipFile unzip;
    EXPECT_EQ(unzip.MemberCount, 0);
    EXPECT_FALSE(unzip.Execute(engine_action::UnzipGetNext));
    EXPECT_EQ(unzip.ErrorCode, ENGINE_ERR_END_OF_MEMBERS);

    int count = 0;
    EXPECT_EQ(ListWithEngine(unzip, dir / "x.zip", &count).size(), 6u);
    EXPECT_EQ(unzip.MemberCount, 6);
    EXPECT_FALSE(unzip.Execute(engine_action::UnzipGetNext));  // stays at the end

    int error = 0;
    ListWithEngine(unzip, dir / "missing.zip", &count, &error);
    EXPECT_EQ(error, ENGINE_ERR_OPEN_ARCHIVE);
    // A failed open leaves the count of the last success in place, so MemberCount by itself does
    // not tell whether the latest action worked.
    EXPECT_EQ(unzip.MemberCount, 6);

    // A new count restarts the enumeration from the first member.
    unzip.lpszZipFile.SetText((dir / "x.zip").c_str());
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipCountAll));
    // Two steps move the enumeration on to the second member, so index 0 after the recount shows a
    // real restart.
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipGetNext));
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipGetNext));
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipCountAll));
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipGetNext));
    EXPECT_EQ(unzip.MemberInfo.MemberIndex, 0);
    EXPECT_EQ(unzip.MemberInfo.MemberName, "a.txt");
}

TEST(ExtractOptions, UnknownActionCodesFail)
{
    TUnzipFile unzip;
    TZipFile zip;
    // No archive or destination is set, yet the error expected is the one for a bad action: the
    // action code is judged ahead of the missing settings.
    for (int code : {0, 3, 4, 5, 32, -1, 1 << 20}) {
        EXPECT_FALSE(unzip.Execute(code)) << code;
        EXPECT_EQ(unzip.ErrorCode, ENGINE_ERR_BAD_ACTION) << code;
    }
    for (int code : {0, 1, 2, 8, 3, -1}) {
        EXPECT_FALSE(zip.Execute(code)) << code;
        EXPECT_EQ(zip.ErrorCode, ENGINE_ERR_BAD_ACTION) << code;
    }
}

}  // namespace
