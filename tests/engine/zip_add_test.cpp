// ZipAdd: what it stores, read back by Info-ZIP unzip and python's zipfile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <sstream>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

using namespace enginetest;

namespace {

// Puts the item between double quotes without escaping any quotes inside it, and returns the error
// code instead of Execute's result. The object keeps its other settings, such as CompFactor, from
// one call to the next.
int ZipAdd(TZipFile& zip, const std::string& archive, const std::string& item)
{
    zip.lpszZipFile.SetText(archive.c_str());
    zip.lpszItemList.SetText(("\"" + item + "\"").c_str());
    zip.Execute(engine_action::ZipAdd);
    return zip.ErrorCode;
}

// Member name -> bytes, as python reads them (and CRC-checks them).
std::map<std::string, std::string> PythonContents(const std::string& archive)
{
    // Names and data are printed as hex so that blanks and line breaks in them can not split a
    // field. The leading x keeps a field there even when the data is empty.
    const CommandResult result = Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print('x' + info.filename.encode().hex(), 'x' + z.read(info).hex(), oct(info.external_attr >> 16), info.compress_type)
)PY",
                                        {archive});
    std::map<std::string, std::string> contents;
    std::istringstream lines(result.output);
    // Mode and method are read only to get past them to the next member's line.
    std::string name, data, mode;
    int method;
    // Starts at 1 to skip the x, then takes two digits at a time: "x6869" gives 0x68 and 0x69,
    // "hi", and a lone "x" gives no bytes.
    auto fromHex = [](const std::string& hex) {
        std::string bytes;
        for (std::size_t i = 1; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    };
    while (lines >> name >> data >> mode >> method) contents[fromHex(name)] = fromHex(data);
    return contents;
}

TEST(ZipAdd, CreatesTheArchiveWithTheBareNameTimeAndMode)
{
    TempDir dir;
    MakeFolders(dir / "src/deep");
    const std::string file = dir / "src/deep/report.txt";
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i) + "\n";
    WriteFile(file, text);
    chmod(file.c_str(), 0640);
    SetMtime(file, 1600000001);  // odd: only the extended timestamp keeps it

    TZipFile zip;
    const std::string archive = dir / "out.zip";
    EXPECT_EQ(ZipAdd(zip, archive, file), ENGINE_OK);

    const CommandResult tested = Shell("unzip -t " + Quote(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    // The item was given with its full path, but the member must be called just "report.txt".
    EXPECT_EQ(PythonContents(archive), (std::map<std::string, std::string>{{"report.txt", text}}));

    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].method, 8);
    // Repetitive rows must shrink to less than a third, so a stream that is deflate in name only
    // does not pass.
    EXPECT_LT(listed[0].compressedSize, listed[0].size / 3);

    unzip.lpszDestination.SetText((dir / "back").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    ASSERT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    struct stat st {};
    ASSERT_EQ(stat((dir / "back/report.txt").c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The DOS field can hold only even seconds, so this odd one comes back only through the
    // extended timestamp.
    EXPECT_EQ(st.st_mtime, 1600000001);

    // Info-ZIP sees the stored Unix mode and time too.
    const CommandResult info = Shell("TZ=UTC zipinfo -T " + Quote(archive));
    EXPECT_NE(info.output.find("-rw-r-----"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("20200913.122641"), std::string::npos) << info.output;
}

TEST(ZipAdd, ReplacesTheSameNameAndKeepsTheOthers)
{
    TempDir dir;
    MakeFolders(dir / "src");
    WriteFile(dir / "src/first.txt", "first");
    WriteFile(dir / "src/second.txt", "second");
    WriteFile(dir / "src/third.txt", "third");
    const std::string archive = dir / "out.zip";
    // Info-ZIP makes the starting archive, so the engine has to rewrite one that is not its own.
    // Running in the folder gives the members bare names, which the added item's name must match
    // to replace one.
    ASSERT_EQ(Shell("zip -q " + Quote(archive) + " first.txt second.txt third.txt", dir / "src").status, 0);

    WriteFile(dir / "src/second.txt", "second, changed");
    SetMtime(dir / "src/second.txt", 1700000000);
    TZipFile zip;
    EXPECT_EQ(ZipAdd(zip, archive, dir / "src/second.txt"), ENGINE_OK);
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive)).status, 0);
    EXPECT_EQ(PythonContents(archive), (std::map<std::string, std::string>{
                                           {"first.txt", "first"},
                                           {"second.txt", "second, changed"},
                                           {"third.txt", "third"}}));
    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive);
    // The map compared above can not show a name that is there twice, so this count is what proves
    // the old member is gone.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].name, "second.txt");  // in its old place
    // The text takes 14 characters and the closing zero, as in "11-14-23 22:13" for this stamp in
    // UTC.
    char expected[18];
    const time_t stamp = 1700000000;
    struct tm local {};
    // The listing shows local time, so the expected text is worked out in the zone the test runs
    // in.
    localtime_r(&stamp, &local);
    std::strftime(expected, sizeof expected, "%m-%d-%y %H:%M", &local);
    EXPECT_EQ(listed[1].dateTime, expected);
}

// Item names as the zip action hands them: between double quotes, possibly holding
// quotes, blanks or non-ASCII letters; hidden files are included.
TEST(ZipAdd, AwkwardNames)
{
    TempDir dir;
    MakeFolders(dir / "src");
    const std::string archive = dir / "out.zip";
    // The quotes are the hard part: the last name reaches the engine with two quotes at its end,
    // one its own and one the closing quote of the item.
    const std::vector<std::string> names = {"say \"hi\".txt", " blank .txt", ".hidden", "Grüße €.txt",
                                            "\"quoted\""};
    std::map<std::string, std::string> expected;
    TZipFile zip;
    // The first pass creates the archive, and each later one rewrites it with one more member, so
    // the members already there must survive every time.
    for (const std::string& name : names) {
        WriteFile(dir / ("src/" + name), "content of " + name);
        expected[name] = "content of " + name;
        EXPECT_EQ(ZipAdd(zip, archive, dir / ("src/" + name)), ENGINE_OK) << name;
    }
    EXPECT_EQ(PythonContents(archive), expected);
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive)).status, 0);
}

TEST(ZipAdd, StoredAtFactorZeroAndIncompressibleDataStaysSmall)
{
    TempDir dir;
    const std::string noise = NoiseBytes(300000);
    WriteFile(dir / "noise.bin", noise);
    TZipFile zip;
    EXPECT_EQ(ZipAdd(zip, dir / "out.zip", dir / "noise.bin"), ENGINE_OK);
    // Changes the setting for the second item only; the noise above went in at the default factor.
    zip.CompFactor = 0;
    WriteFile(dir / "text.txt", std::string(10000, 'a'));
    EXPECT_EQ(ZipAdd(zip, dir / "out.zip", dir / "text.txt"), ENGINE_OK);

    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, dir / "out.zip");
    ASSERT_EQ(listed.size(), 2u);
    // Data that can not shrink may grow only by a little. Deflate's stored blocks, for example,
    // cost 5 bytes for up to 65535, so 300000 bytes need 5 blocks and 25 bytes more.
    EXPECT_LE(listed[0].compressedSize, listed[0].size + 64);
    // A run of one letter would deflate to almost nothing, so method 0 and the full 10000 bytes
    // show that the factor was obeyed.
    EXPECT_EQ(listed[1].method, 0);
    EXPECT_EQ(listed[1].compressedSize, 10000);
    EXPECT_EQ(PythonContents(dir / "out.zip"),
              (std::map<std::string, std::string>{{"noise.bin", noise}, {"text.txt", std::string(10000, 'a')}}));
}

TEST(ZipAdd, FolderItemWithRecursion)
{
    TempDir dir;
    MakeFolders(dir / "tree/a/b");
    WriteFile(dir / "tree/top.txt", "top");
    WriteFile(dir / "tree/a/b/deep.txt", "deep");
    WriteFile(dir / "tree/.hidden", "hidden");
    TZipFile zip;
    EXPECT_EQ(ZipAdd(zip, dir / "out.zip", dir / "tree"), ENGINE_OK);
    // Names begin at the item's own last folder, not at the path leading to it. Every folder is a
    // member of its own with a trailing slash and no data, even "tree/a/", which holds no file
    // directly.
    EXPECT_EQ(PythonContents(dir / "out.zip"), (std::map<std::string, std::string>{{"tree/", ""},
                                                                                   {"tree/.hidden", "hidden"},
                                                                                   {"tree/a/", ""},
                                                                                   {"tree/a/b/", ""},
                                                                                   {"tree/a/b/deep.txt", "deep"},
                                                                                   {"tree/top.txt", "top"}}));
}

// Adding to an archive of more than 65,535 members keeps them all: the rewritten
// archive needs the zip64 end record.
TEST(ZipAdd, ToAnArchiveOfMoreThan65535Members)
{
    TempDir dir;
    const std::string archive = dir / "many.zip";
    ASSERT_EQ(Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(66000):
        z.writestr('m%05d' % i, b'')
)PY",
                     {archive})
                  .status,
              0);
    WriteFile(dir / "extra.txt", "one more");
    TZipFile zip;
    EXPECT_EQ(ZipAdd(zip, archive, dir / "extra.txt"), ENGINE_OK);
    const CommandResult count = Python(R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(len(z.infolist()), z.read('extra.txt').decode(), z.testzip())
)PY",
                                       {archive});
    // The final None is testzip's answer when no member fails its CRC check.
    EXPECT_EQ(count.output, "66001 one more None\n");
    TUnzipFile unzip;
    int members = 0;
    ListWithEngine(unzip, archive, &members);
    // A count cut to 16 bits would read 66001 - 65536 = 465.
    EXPECT_EQ(members, 66001);
}

TEST(ZipAdd, FailuresLeaveNoArchiveOrTheOldOneUntouched)
{
    TempDir dir;
    // One object serves all the cases, so each call has to set the error code afresh, including
    // back to ENGINE_OK after a failure.
    TZipFile zip;
    // A missing item: nothing is created.
    EXPECT_EQ(ZipAdd(zip, dir / "new.zip", dir / "missing.txt"), ENGINE_ERR_READ_SOURCE);
    EXPECT_FALSE(Exists(dir / "new.zip"));

    // An existing file that is not an archive stays as it was.
    WriteFile(dir / "text.zip", "not an archive at all, and long enough to look like something");
    WriteFile(dir / "item.txt", "item");
    EXPECT_EQ(ZipAdd(zip, dir / "text.zip", dir / "item.txt"), ENGINE_ERR_NOT_ZIP);
    EXPECT_EQ(ReadFile(dir / "text.zip"), "not an archive at all, and long enough to look like something");

    // An archive cannot take itself in.
    EXPECT_EQ(ZipAdd(zip, dir / "self.zip", dir / "item.txt"), ENGINE_OK);
    const std::string before = ReadFile(dir / "self.zip");
    EXPECT_EQ(ZipAdd(zip, dir / "self.zip", dir / "self.zip"), ENGINE_ERR_ARGUMENT);
    EXPECT_EQ(ReadFile(dir / "self.zip"), before);

    // An empty item list.
    zip.lpszItemList.SetText("");
    // The archive name is still self.zip from the call before, so only the empty list can be the
    // cause of the refusal.
    EXPECT_FALSE(zip.Execute(engine_action::ZipAdd));
    EXPECT_EQ(zip.ErrorCode, ENGINE_ERR_ARGUMENT);
    // The exact listing also shows that none of the failures left a temporary file behind.
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"item.txt", "self.zip", "text.zip"}));
}

// A self-extracting archive: a program in front of the archive. Where its offsets
// count the program (as Info-ZIP's zip -A leaves them), adding keeps the program
// byte for byte and the offsets right; where they do not, the archive is refused
// and left byte for byte.
TEST(ZipAdd, SelfExtractingStubKeptOrArchiveLeftAlone)
{
    TempDir dir;
    std::string stub = "#!/bin/sh\necho a self-extracting program\nexit 0\n";
    stub += NoiseBytes(5000, 7);
    WriteFile(dir / "stub", stub);
    WriteFile(dir / "one.txt", "first member");
    WriteFile(dir / "item.txt", "the added item");
    // In plain.zip the first member's offset is 0. Both joined files have it at the length of the
    // stub; zip -A corrects the offset to that in counted.zip, while uncounted.zip still says 0.
    CommandResult made = Shell("zip -q plain.zip one.txt && cat stub plain.zip > counted.zip && zip -qA counted.zip "
                               "&& cat stub plain.zip > uncounted.zip",
                               dir.Path());
    ASSERT_EQ(made.status, 0) << made.output;
    TZipFile zip;

    EXPECT_EQ(ZipAdd(zip, dir / "counted.zip", dir / "item.txt"), ENGINE_OK);
    const std::string added = ReadFile(dir / "counted.zip");
    // The rewrite must put the program back in front, byte for byte, before any member.
    EXPECT_EQ(added.substr(0, stub.size()), stub);
    EXPECT_EQ(PythonContents(dir / "counted.zip"),
              (std::map<std::string, std::string>{{"one.txt", "first member"}, {"item.txt", "the added item"}}));
    // Info-ZIP finds every offset where the directory says, with no warning.
    made = Shell("unzip -tq counted.zip", dir.Path());
    EXPECT_EQ(made.status, 0) << made.output;
    TUnzipFile unzip;
    int members = 0;
    ListWithEngine(unzip, dir / "counted.zip", &members);
    EXPECT_EQ(members, 2);

    const std::string before = ReadFile(dir / "uncounted.zip");
    EXPECT_EQ(ZipAdd(zip, dir / "uncounted.zip", dir / "item.txt"), ENGINE_ERR_UNSUPPORTED);
    // Compared as a plain condition so that a failure does not print the binary contents of both
    // archives.
    EXPECT_TRUE(ReadFile(dir / "uncounted.zip") == before);
}

}  // namespace
