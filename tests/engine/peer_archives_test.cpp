// Archives made by the peers (Info-ZIP zip, python's zipfile): the engine lists
// and extracts them as the peers themselves read them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "unzip_file.h"

using namespace enginetest;

namespace {

// In UTC this is 2020-09-13 12:26:40, the date the python script writes by hand for the link. The
// DOS time field counts seconds in twos, so the 40 is stored as 20 and comes back unchanged.
constexpr std::int64_t kStamp = 1600000000;  // an even second: the DOS field holds it exactly

// The tree every case archives: text, empty and incompressible files, nested and
// empty folders, a link inside the tree, a non-ASCII name, unusual permissions.
void MakeSourceTree(const std::string& src)
{
    MakeFolders(src + "/folder/nested");
    MakeFolders(src + "/emptyfolder");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of some compressible text\n";
    WriteFile(src + "/text.txt", text);
    WriteFile(src + "/empty.txt", "");
    WriteFile(src + "/folder/nested/deep.txt", "deep\n");
    WriteFile(src + "/Grüße.txt", "non-ASCII name\n");
    WriteFile(src + "/noise.bin", NoiseBytes(100000));
    WriteFile(src + "/readonly.txt", "read only\n");
    WriteFile(src + "/exec.sh", "#!/bin/sh\n");
    // The modes come after the writing, since a file of mode 0444 could not be opened for writing
    // by an ordinary user.
    chmod((src + "/readonly.txt").c_str(), 0444);
    chmod((src + "/exec.sh").c_str(), 0754);
    // The target is relative, so the link points at the text.txt beside it, both here and wherever
    // the tree is extracted.
    symlink("text.txt", (src + "/link.txt").c_str());
    // Times are set last: creating an entry in a folder changes that folder's own time, so
    // stamping any earlier would be undone by the next file. The root is not among the paths
    // joined here and gets its stamp on its own.
    for (const std::string& path : Tree(src)) SetMtime(src + "/" + path, kStamp);
    SetMtime(src, kStamp);
}

// Writes an archive of a tree with python's zipfile.
// Arguments: tree, output, stored|deflated|bzip2, then any of pipe, zip64, cp437.
const char* const kPythonZip = R"PY(
import os, stat, sys, zipfile
src, out, method = sys.argv[1], sys.argv[2], sys.argv[3]
flags = set(sys.argv[4:])
compression = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED,
               'bzip2': zipfile.ZIP_BZIP2}[method]
target = sys.stdout.buffer if 'pipe' in flags else out
with zipfile.ZipFile(target, 'w', compression) as z:
    for dirpath, dirnames, filenames in sorted(os.walk(src)):
        dirnames.sort()
        for name in dirnames + sorted(filenames):
            path = os.path.join(dirpath, name)
            arc = os.path.relpath(path, src)
            if 'cp437' in flags:
                arc = arc.replace('Grüße', 'GrXXe')
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                info = zipfile.ZipInfo(arc, (2020, 9, 13, 12, 26, 40))
                info.create_system = 3
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
                z.writestr(info, os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                info = zipfile.ZipInfo.from_file(path, arc)
                z.writestr(info, b'')
            else:
                info = zipfile.ZipInfo.from_file(path, arc)
                info.compress_type = compression
                with open(path, 'rb') as f, z.open(info, 'w', force_zip64='zip64' in flags) as w:
                    w.write(f.read())
if 'cp437' in flags:
    # The same name in CP437 bytes without the UTF-8 flag: "Gr\x81\xe1e" is Grüße.
    data = open(out, 'rb').read().replace(b'GrXXe', b'Gr\x81\xe1e')
    open(out, 'wb').write(data)
)PY";

// One way of making an archive. The label becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores. The function gets the source tree and the archive
// path, and its result's status must be 0 for the test to go on.
struct PeerCase {
    const char* label;
    std::function<CommandResult(const std::string& src, const std::string& archive)> make;
};

// Runs inside the tree and archives ".", so the member names are relative to it; the archive path
// must therefore not depend on the caller's working folder. The options go in unquoted, which lets
// "-Z bzip2" split into two arguments. With -y a link is stored as a link, not as the file it
// points to.
CommandResult InfoZip(const std::string& options, const std::string& src, const std::string& archive)
{
    return Shell("zip -q -r -y " + options + " " + Quote(archive) + " .", src);
}

CommandResult PythonZip(const std::vector<std::string>& arguments, const std::string& src,
                        const std::string& archive)
{
    // The script reads its arguments by position: tree, output, method, then flags. The first of
    // the given arguments must therefore be the method, as in {"deflated", "zip64"}.
    std::vector<std::string> all = {src, archive};
    all.insert(all.end(), arguments.begin(), arguments.end());
    bool pipe = false;
    for (const std::string& argument : arguments) pipe = pipe || argument == "pipe";
    if (!pipe) return Python(kPythonZip, all);
    // Written to a pipe, python can not seek back: every member gets a data descriptor.
    char name[] = "/tmp/bindlestow-engine-zip-XXXXXX";
    // mkstemp replaces the XXXXXX in the array with a unique ending and creates the file. Its
    // descriptor is not needed, because the script is written and run by name.
    close(mkstemp(name));
    WriteFile(name, kPythonZip);
    std::string command = "python3 " + Quote(name);
    for (const std::string& argument : all) command += " " + Quote(argument);
    // The cat is what makes the output a pipe. Redirecting python straight into the archive would
    // give it a regular file, in which it can seek back and fill in the sizes, and no descriptors
    // would be written.
    CommandResult result = Shell(command + " | cat > " + Quote(archive));
    unlink(name);
    return result;
}

// Each entry changes one thing about the archive: the tool, the method, or a detail of the format.
// In the CP437 case the script swaps "GrXXe" for another five bytes, so every offset and length in
// the finished archive stays right, and the CRC covers only the data, not the name.
const PeerCase kPeerCases[] = {
    {"InfoZipDeflated", [](auto& s, auto& a) { return InfoZip("-5", s, a); }},
    {"InfoZipStored", [](auto& s, auto& a) { return InfoZip("-0", s, a); }},
    {"InfoZipBzip2", [](auto& s, auto& a) { return InfoZip("-Z bzip2", s, a); }},
    {"PythonDeflated", [](auto& s, auto& a) { return PythonZip({"deflated"}, s, a); }},
    {"PythonStored", [](auto& s, auto& a) { return PythonZip({"stored"}, s, a); }},
    {"PythonBzip2", [](auto& s, auto& a) { return PythonZip({"bzip2"}, s, a); }},
    {"PythonDataDescriptors", [](auto& s, auto& a) { return PythonZip({"deflated", "pipe"}, s, a); }},
    {"PythonForcedZip64", [](auto& s, auto& a) { return PythonZip({"deflated", "zip64"}, s, a); }},
    {"PythonCp437Names", [](auto& s, auto& a) { return PythonZip({"deflated", "cp437"}, s, a); }},
};

// Only carries the PeerCase to the TEST_P below. The plain TESTs that share its name do not use
// this class, and the parameterized ones run under the prefix "Peers/".
class PeerArchives : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerArchives, ListAndExtractAsThePeerReadsThem)
{
    TempDir dir;
    const std::string src = dir / "src", archive = dir / "made.zip";
    MakeSourceTree(src);
    const CommandResult made = GetParam().make(src, archive);
    ASSERT_EQ(made.status, 0) << made.output;

    bool ok = false;
    // The reference is python's reading of this very archive, not the source tree, so the order
    // and the compressed sizes that each tool chose are part of what is expected.
    const std::vector<Listed> expected = ListWithPython(archive, &ok);
    ASSERT_TRUE(ok);
    // The tree has eleven entries: three folders, seven files and the link. The lower bound keeps
    // a nearly empty archive from passing merely because both readers agree on it.
    ASSERT_GE(expected.size(), 10u);

    TUnzipFile unzip;
    // Starts at -1, a value no listing can have, so a count that was never filled in does not pass
    // for a real one.
    int count = -1, endError = 0;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive, &count, &endError);
    EXPECT_EQ(count, static_cast<int>(expected.size()));
    EXPECT_EQ(endError, ENGINE_ERR_END_OF_MEMBERS);
    // Must stop the test on a mismatch, because the loop reads both lists with the same index.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        // Indexes count from 0 in the order of the listing, with no gaps.
        EXPECT_EQ(listed[i].index, static_cast<std::int64_t>(i));
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].size, expected[i].size);
        EXPECT_EQ(listed[i].compressedSize, expected[i].compressedSize);
        EXPECT_EQ(listed[i].method, expected[i].method);
        EXPECT_EQ(listed[i].dateTime, expected[i].dateTime);
    }

    // Extraction into a destination that does not exist yet.
    const std::string out = dir / "out/made/here";
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(out.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract)) << unzip.ErrorCode;
    EXPECT_EQ(CheckExtractionWithPython(archive, out), "");

    // Times restored: the extended timestamp exactly, the DOS field to its 2 seconds.
    for (const char* name : {"text.txt", "empty.txt", "folder/nested/deep.txt", "exec.sh"}) {
        struct stat st {};
        ASSERT_EQ(stat((out + "/" + name).c_str(), &st), 0) << name;
        // Python's zipfile writes no extended timestamp, so in its cases the exact match rests on
        // the DOS field alone and on kStamp being even.
        EXPECT_EQ(st.st_mtime, kStamp) << name;
    }
    struct stat folder {};
    ASSERT_EQ(stat((out + "/folder/nested").c_str(), &folder), 0);
    // Writing deep.txt into the folder changes the folder's time, so this holds only if the engine
    // sets folder times after their contents are in place.
    EXPECT_EQ(folder.st_mtime, kStamp);
}

// Uses the label as the test's suffix instead of a number, so a failure names the archive kind, as
// in ".../PythonBzip2".
INSTANTIATE_TEST_SUITE_P(Peers, PeerArchives, ::testing::ValuesIn(kPeerCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PeerArchives, AttributesFromAnArchiveMadeOnUnix)
{
    TempDir dir;
    const std::string src = dir / "src", archive = dir / "made.zip";
    MakeSourceTree(src);
    ASSERT_EQ(InfoZip("", src, archive).status, 0);
    // The encrypted member goes into an archive of its own, so the checks on the first one see
    // only unencrypted members.
    ASSERT_EQ(Shell("zip -q -P secret " + Quote(dir / "locked.zip") + " text.txt", src).status,
              0);

    TUnzipFile unzip;
    std::map<std::string, std::uint32_t> attributes;
    // Folder members keep their trailing slash as keys. A name that was not listed reads as 0
    // here, which fails every check that wants a bit set.
    for (const Listed& member : ListWithEngine(unzip, archive)) attributes[member.name] = member.attributes;
    // The low bits are the DOS attributes: 0x10 for a folder, 0x01 for read-only.
    EXPECT_EQ(attributes["folder/"] & 0x10, 0x10u);
    EXPECT_EQ(attributes["emptyfolder/"] & 0x10, 0x10u);
    // Mode 0444 has no write bit, and that is what must turn into the read-only attribute.
    EXPECT_EQ(attributes["readonly.txt"] & 0x01, 0x01u);
    // The mask 0x11 joins the folder and read-only bits, so an ordinary writable file must show
    // neither.
    EXPECT_EQ(attributes["text.txt"] & 0x11, 0u);
    EXPECT_EQ(attributes["link.txt"] & 0x10000, 0x10000u);
    // 0x18000 is 0x10000 and 0x8000 together: the plain file is neither a link, as checked just
    // above, nor encrypted, as checked below.
    EXPECT_EQ(attributes["text.txt"] & 0x18000, 0u);

    // The same object now lists a second archive; a size of 1 also shows that nothing is carried
    // over from the first.
    const std::vector<Listed> locked = ListWithEngine(unzip, dir / "locked.zip");
    ASSERT_EQ(locked.size(), 1u);
    EXPECT_EQ(locked[0].attributes & 0x8000, 0x8000u);
}

TEST(PeerArchives, EmptyArchive)
{
    TempDir dir;
    const std::string archive = dir / "empty.zip";
    // Closing the file without adding anything writes an archive that is only an end record, with
    // no member and no directory entry.
    ASSERT_EQ(Python("import zipfile, sys\nzipfile.ZipFile(sys.argv[1], 'w').close()", {archive}).status, 0);
    TUnzipFile unzip;
    int count = -1, endError = 0;
    EXPECT_TRUE(ListWithEngine(unzip, archive, &count, &endError).empty());
    EXPECT_EQ(count, 0);
    // Running out of members at once ends the listing with the same code as reaching the end of a
    // full one.
    EXPECT_EQ(endError, ENGINE_ERR_END_OF_MEMBERS);

    unzip.lpszDestination.SetText((dir / "out").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    // Nothing to extract counts as success. The archive name is not set here, because it is still
    // in the object from the listing.
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract));
    EXPECT_TRUE(Tree(dir / "out").empty());
}

// More members than a 16-bit count holds: the zip64 end record carries the count.
TEST(PeerArchives, MoreThan65535Members)
{
    TempDir dir;
    const std::string archive = dir / "many.zip";
    const CommandResult made = Python(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr('d%02d/m%05d.txt' % (i % 50, i), b'%d\n' % i)
)PY",
                                      {archive});
    ASSERT_EQ(made.status, 0) << made.output;

    TUnzipFile unzip;
    int count = 0;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive, &count);
    // Cut to 16 bits the count would read 70000 - 65536 = 4464.
    EXPECT_EQ(count, 70000);
    ASSERT_EQ(listed.size(), 70000u);
    EXPECT_EQ(listed[69999].index, 69999);
    // The folder is the number modulo 50: 69999 gives 49 and 40000 gives 0.
    EXPECT_EQ(listed[69999].name, "d49/m69999.txt");
    EXPECT_EQ(listed[40000].name, "d00/m40000.txt");

    unzip.lpszDestination.SetText((dir / "out").c_str());
    unzip.lpszFileSpec.SetText("*.*");
    EXPECT_TRUE(unzip.Execute(engine_action::UnzipExtract)) << unzip.ErrorCode;
    EXPECT_EQ(ReadFile(dir / "out/d49/m69999.txt"), "69999\n");
    // 70000 files plus the 50 folders d00 to d49. The folders are not members of the archive, so
    // extraction has to create them from the file names.
    EXPECT_EQ(Tree(dir / "out").size(), 70050u);
}

// A member of more than 4 GiB, listed from the zip64 extra field of its central
// entry. The stream is a real deflate stream of zeros, repeated blocks, so the
// archive stays small.
TEST(PeerArchives, MemberOf4GiBAndMore)
{
    TempDir dir;
    const std::string archive = dir / "huge.zip";
    // Size divides into 5120 whole chunks and a rest of 12345 bytes. A sync flush ends each piece
    // on a byte boundary, and once the window holds only zeros the pieces are identical, which the
    // assert checks, so one can be repeated: 1 + 5118 + 1 chunks, then the rest. The 32-bit size
    // fields hold 0xFFFFFFFF, which sends a reader to the zip64 extra field for the real sizes.
    const CommandResult made = Python(R"PY(
import struct, sys, zlib
size = 5 * 1024**3 + 12345
chunk = 1024**2
c = zlib.compressobj(1, zlib.DEFLATED, -15)
zeros = b'\0' * chunk
first = c.compress(zeros) + c.flush(zlib.Z_SYNC_FLUSH)
second = c.compress(zeros) + c.flush(zlib.Z_SYNC_FLUSH)
third = c.compress(zeros) + c.flush(zlib.Z_SYNC_FLUSH)
assert second == third
whole, rest = divmod(size, chunk)
data = first + second * (whole - 2) + c.compress(zeros) + c.compress(b'\0' * rest) + c.flush()
crc = 0
for i in range(whole):
    crc = zlib.crc32(zeros, crc)
crc = zlib.crc32(b'\0' * rest, crc)
name = b'huge.bin'
dos_time, dos_date = (12 << 11) | (30 << 5), ((2021 - 1980) << 9) | (6 << 5) | 7
local_extra = struct.pack('<HHQQ', 1, 16, size, len(data))
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, dos_time, dos_date, crc,
                    0xFFFFFFFF, 0xFFFFFFFF, len(name), len(local_extra)) + name + local_extra
central_extra = struct.pack('<HHQQ', 1, 16, size, len(data))
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031e, 45, 0, 8, dos_time, dos_date, crc,
                      0xFFFFFFFF, 0xFFFFFFFF, len(name), len(central_extra), 0, 0, 0,
                      0o100644 << 16, 0) + name + central_extra
cd_offset = len(local) + len(data)
eocd64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 1, 1, len(central), cd_offset)
locator = struct.pack('<IIQI', 0x07064b50, 0, cd_offset + len(central), 1)
eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), cd_offset, 0)
with open(sys.argv[1], 'wb') as f:
    f.write(local + data + central + eocd64 + locator + eocd)
)PY",
                                      {archive});
    ASSERT_EQ(made.status, 0) << made.output;

    bool ok = false;
    const std::vector<Listed> expected = ListWithPython(archive, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(expected.size(), 1u);
    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive);
    ASSERT_EQ(listed.size(), 1u);
    // The ll makes the whole product 64 bits wide, since 5368721465 does not fit an int. Kept in
    // 32 bits the size would read 1073754169.
    EXPECT_EQ(listed[0].size, 5 * 1024ll * 1024 * 1024 + 12345);
    EXPECT_EQ(listed[0].size, expected[0].size);
    EXPECT_EQ(listed[0].compressedSize, expected[0].compressedSize);
    // The date the script packed by hand, 7 June 2021 at 12:30, written month first.
    EXPECT_EQ(listed[0].dateTime, "06-07-21 12:30");
}

}  // namespace
