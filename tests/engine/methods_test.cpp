// The compression methods of the engine's table: archives made at test time by
// 7-Zip (Deflate64, LZMA with and without its end marker, XZ, BZip2, PPMd; plain, AES
// and ZipCrypto) and by the zstd tool, extracted byte for byte; the other forms
// writers produce (several streams or frames, unusual properties, large declared
// windows), and members written with data descriptors and no directory; damaged,
// cut short, oversized and unreadable streams refused alone, leaving nothing
// behind; and each decoder finding the end of its own stream in data that goes on
// after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_block.h"
#include "engine_listing.h"
#include "engine_test_support.h"
#include "methods/method_table.h"
#include "unzip_file.h"

using namespace enginetest;

namespace {

// Quoted because the result is pasted into shell command lines, where a space in the script's path
// would split it.
std::string Maker() { return "python3 " + Quote(METHOD_ARCHIVES); }

// Words in a pseudo-random order: text as people compress it.
std::string Text(std::size_t size) {
    static const char* const kWords[] = {"archive", "member", "folder",  "the",     "of",
                                         "and",     "window", "extract", "deflate", "stream",
                                         "data",    "a",      "to",      "name"};
    std::string text;
    // The fixed start makes the text the same on each call, so extracted files can be compared
    // with a fresh copy.
    std::uint32_t state = 12345;
    while (text.size() < size) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The picks below use
        // the higher bits, as the low bits of such a generator repeat after short periods. The
        // first step gives 3554416254: shifted by 16 that is 54236, a multiple of 14, so the text
        // begins with "archive".
        state = state * 1103515245u + 12345u;
        // 14 is the number of entries in kWords and has to change with the list.
        text += kWords[(state >> 16) % 14];
        text += (state >> 8) % 11 == 0 ? '\n' : ' ';
    }
    // The loop stops at or past `size`, so the last word or separator may have to be cut.
    text.resize(size);
    return text;
}

// The files every archive holds. far.bin repeats a block 55 KB back (beyond deflate's
// 32 KiB window: Deflate64's distance codes 30 and 31); runs.txt has a run of 100 KB
// (Deflate64's long length code).
const std::vector<std::pair<std::string, std::string>>& Files() {
    // Built once and shared by the tests. The order matters: tests take text.txt as Files()[0] and
    // runs.txt as Files()[3], so a new file belongs at the end.
    static const std::vector<std::pair<std::string, std::string>> files = [] {
        const std::string block = NoiseBytes(10000, 3);
        return std::vector<std::pair<std::string, std::string>>{
            {"text.txt", Text(300000)},
            {"noise.bin", NoiseBytes(70000, 5)},
            {"far.bin", block + NoiseBytes(45000, 4) + block},
            {"runs.txt", std::string(100000, 'x') + Text(5000) + std::string(70000, 'y')},
            {"tiny.txt", "abcd"},
            {"empty.txt", ""},
        };
    }();
    return files;
}

// The folder returned lies inside `dir` and serves as the working folder of the shell commands, so
// the archives hold bare names such as "text.txt". `dir` has to outlive its use.
std::string WriteFiles(const TempDir& dir) {
    const std::string src = dir / "src";
    MakeFolders(src);
    for (const auto& [name, bytes] : Files()) WriteFile(src + "/" + name, bytes);
    return src;
}

std::string FileNames() {
    std::string names;
    // Each name brings its own leading space, so the result can be appended straight to a command.
    // The names are not quoted and must stay free of spaces and shell characters.
    for (const auto& file : Files()) names += " " + file.first;
    return names;
}

struct Told {
    std::string member;
    int error;
    std::string detail;
};

// Keeps only notices with a nonzero error number, so the size of `told` is the number of failures
// reported, and an empty list means that the run had no complaint.
class RecordingUi : public ScriptedUi {
  public:
    std::vector<Told> told;
    void Notice(const std::string&, const std::string& member, int errorCode, int,
                const std::string& detail) override {
        if (errorCode != 0) told.push_back({member, errorCode, detail});
    }
};

// Extracts `archive` into `out` (replacing files); the engine's error number.
int Extract(const std::string& archive, const std::string& out, RecordingUi& ui,
            const std::string& password = "") {
    TUnzipFile unzip;
    // The engine works with the caller's object, not a copy, so `ui` can be read after Execute. It
    // has to be set before Execute for the notices to reach it.
    unzip.SetEngineUi(&ui);
    unzip.lpszZipFile.SetText(archive.c_str());
    unzip.lpszDestination.SetText(out.c_str());
    unzip.lpszFileSpec.SetText("*.*");
    if (!password.empty()) unzip.lpszDecryptCode.SetText(password.c_str());
    unzip.Execute(engine_action::UnzipExtract);
    return unzip.ErrorCode;
}

struct MethodCase {
    const char* label;
    int code;              // the method of the compressible members
    std::string make;      // shell command run in the source folder; ARCHIVE is the archive
    const char* password;  // "" for none
};

// The password column must match the -p switch in the command. The AES rows expect the method
// beneath the encryption, such as 9 for Deflate64, although zip marks AES members with a method
// number of their own. Both LZMA rows share code 14 and differ only in how the stream ends.
const MethodCase kMethodCases[] = {
    {"Deflate64", 9, "7zz a -tzip -mm=Deflate64 ARCHIVE", ""},
    {"LzmaWithEndMarker", 14, "7zz a -tzip -mm=LZMA ARCHIVE", ""},
    {"LzmaWithoutEndMarker", 14, "7zz a -tzip -mm=LZMA:eos=off ARCHIVE", ""},
    {"Xz", 95, "7zz a -tzip -mm=XZ ARCHIVE", ""},
    {"Bzip2", 12, "7zz a -tzip -mm=BZip2 ARCHIVE", ""},
    {"Zstandard", 93, "MAKER zstd ARCHIVE", ""},
    {"Deflate64Aes", 9, "7zz a -tzip -mm=Deflate64 -psecret -mem=AES256 ARCHIVE", "secret"},
    {"LzmaAes", 14, "7zz a -tzip -mm=LZMA -psecret -mem=AES256 ARCHIVE", "secret"},
    {"XzAes", 95, "7zz a -tzip -mm=XZ -psecret -mem=AES128 ARCHIVE", "secret"},
    {"Bzip2Aes", 12, "7zz a -tzip -mm=BZip2 -psecret -mem=AES256 ARCHIVE", "secret"},
    {"LzmaZipCrypto", 14, "7zz a -tzip -mm=LZMA -psecret -mem=ZipCrypto ARCHIVE", "secret"},
    {"Deflate64ZipCrypto", 9, "7zz a -tzip -mm=Deflate64 -psecret -mem=ZipCrypto ARCHIVE",
     "secret"},
};

std::string Command(std::string command, const std::string& archive) {
    // Replaces the first occurrence only and leaves a command without the placeholder as it is, so
    // rows that call 7zz directly pass through the MAKER step unchanged.
    const auto replace = [&](const std::string& what, const std::string& with) {
        const std::size_t at = command.find(what);
        if (at != std::string::npos) command.replace(at, what.size(), with);
    };
    replace("MAKER", Maker());
    replace("ARCHIVE", Quote(archive));
    return command + FileNames() + " >/dev/null";
}

class MethodArchives : public ::testing::TestWithParam<MethodCase> {};

TEST_P(MethodArchives, ExtractedByteForByteAndListedWithTheirMethod) {
    TempDir dir;
    const std::string src = WriteFiles(dir), archive = dir / "made.zip";
    const CommandResult made = Shell(Command(GetParam().make, archive), src);
    ASSERT_EQ(made.status, 0) << made.output;

    TUnzipFile unzip;
    // No password is given here, so names and methods of the encrypted rows must be readable
    // without one.
    const std::vector<Listed> listed = ListWithEngine(unzip, archive);
    ASSERT_EQ(listed.size(), Files().size());
    for (const Listed& member : listed) {
        // Only these two are sure to shrink. An archiver may store noise, a few bytes or an empty
        // file uncompressed, and their method would then differ from the row's code.
        if (member.name == "text.txt" || member.name == "runs.txt") {
            EXPECT_EQ(member.method, GetParam().code);
        }
    }

    RecordingUi ui;
    const std::string out = dir / "out";
    EXPECT_EQ(Extract(archive, out, ui, GetParam().password), ENGINE_OK);
    for (const Told& told : ui.told) ADD_FAILURE() << told.member << ": " << told.detail;
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : Files()) {
        expected.push_back(name);
        // Compared inside EXPECT_TRUE so that a mismatch prints the name and not hundreds of
        // kilobytes of data.
        EXPECT_TRUE(ReadFile(out + "/" + name) == bytes) << name;
    }
    // Files() is not in alphabetical order, while the tree is compared as a sorted list. The
    // equality also shows that no extra file remains in the destination.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Tree(out), expected);
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodArchives, ::testing::ValuesIn(kMethodCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A plain TEST may share the suite name with the TEST_P above, since the parameterized runs are
// registered under the prefix "Methods/".
TEST(MethodArchives, AMethodNotReadIsRefusedAloneByItsName) {
    TempDir dir;
    const std::string src = WriteFiles(dir), archive = dir / "mixed.zip";
    // The second 7zz run adds to the archive made by the first, giving one archive with a PPMd
    // member and two that can be read.
    ASSERT_EQ(Shell("7zz a -tzip -mm=PPMd " + Quote(archive) +
                        " text.txt >/dev/null && "
                        "7zz a -tzip -mm=Deflate " +
                        Quote(archive) + " runs.txt tiny.txt >/dev/null",
                    src)
                  .status,
              0);
    RecordingUi ui;
    const std::string out = dir / "out";
    // One refused member sets the error number of the whole extraction, although the other two are
    // written.
    EXPECT_EQ(Extract(archive, out, ui), ENGINE_ERR_UNSUPPORTED);
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0].member, "text.txt");
    EXPECT_EQ(ui.told[0].detail, "method PPMd is not supported");
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"runs.txt", "tiny.txt"}));
    EXPECT_EQ(ReadFile(out + "/runs.txt"), Files()[3].second);
}

struct BrokenCase {
    const char* label;
    std::string make;  // run in the source folder: leaves broken.zip with a broken text.txt
    int error;
    const char* detail;  // a part of the words told
};

const BrokenCase kBrokenCases[] = {
    {"DamagedDeflate64",
     "7zz a -tzip -mm=Deflate64 broken.zip text.txt tiny.txt && MAKER damage broken.zip text.txt",
     ENGINE_ERR_DATA, "nothing of the member was left behind"},
    {"DamagedLzma",
     "7zz a -tzip -mm=LZMA broken.zip text.txt tiny.txt && MAKER damage broken.zip text.txt",
     ENGINE_ERR_DATA, "nothing of the member was left behind"},
    {"DamagedXz",
     "7zz a -tzip -mm=XZ broken.zip text.txt tiny.txt && MAKER damage broken.zip text.txt",
     ENGINE_ERR_DATA, "nothing of the member was left behind"},
    {"DamagedBzip2",
     "7zz a -tzip -mm=BZip2 broken.zip text.txt tiny.txt && MAKER damage broken.zip text.txt",
     ENGINE_ERR_DATA, "nothing of the member was left behind"},
    {"DamagedZstandard",
     "MAKER zstd broken.zip text.txt tiny.txt && MAKER damage broken.zip text.txt", ENGINE_ERR_DATA,
     "nothing of the member was left behind"},
    {"DamagedDeflate64Aes",
     "7zz a -tzip -mm=Deflate64 -psecret -mem=AES256 broken.zip text.txt tiny.txt && "
     "MAKER damage broken.zip text.txt",
     ENGINE_ERR_DATA, "nothing of the member was left behind"},
    {"CutXz", "MAKER cut xz broken.zip text.txt", ENGINE_ERR_DATA, "its XZ data ends early"},
    {"CutZstandard", "MAKER cut zstd broken.zip text.txt", ENGINE_ERR_DATA,
     "its Zstandard data ends early"},
    {"CutLzma", "MAKER cut lzma broken.zip text.txt", ENGINE_ERR_DATA, "its LZMA data ends early"},
    {"XzDictionaryPastTheLimit", "MAKER xz-dictionary broken.zip text.txt", ENGINE_ERR_UNSUPPORTED,
     "its XZ dictionary of 1024 MiB passes the limit of 64 MiB"},
    // A window past the limit is refused when the data may fill it: the recorded
    // size passes the limit too.
    {"ZstandardWindowPastTheLimit", "MAKER zstd-window broken.zip text.txt 100000000",
     ENGINE_ERR_UNSUPPORTED, "its Zstandard window of 128 MiB passes the limit of 64 MiB"},
    {"ZstandardNeedingADictionary", "MAKER zstd-dictionary broken.zip text.txt",
     ENGINE_ERR_UNSUPPORTED, "its Zstandard data needs a dictionary (number 24301)"},
    {"LzmaPropertiesOfAnotherSize", "MAKER lzma-properties broken.zip text.txt",
     ENGINE_ERR_UNSUPPORTED, "its LZMA properties of 6 bytes are not supported"},
};

class BrokenStreams : public ::testing::TestWithParam<BrokenCase> {};

// The member fails alone with words that say why; the file it would replace is left
// as it was and nothing else of it appears.
TEST_P(BrokenStreams, RefusedAloneLeavingTheOldFile) {
    TempDir dir;
    const std::string src = WriteFiles(dir);
    std::string command = GetParam().make;
    // Replaces each MAKER, as some rows call the script twice. 5 is the length of the word. The
    // loop ends only because the text put in does not contain MAKER itself.
    for (std::size_t at; (at = command.find("MAKER")) != std::string::npos;)
        command.replace(at, 5, Maker());
    const CommandResult made = Shell(command + " >/dev/null", src);
    ASSERT_EQ(made.status, 0) << made.output;

    const std::string out = dir / "out";
    MakeFolders(out);
    WriteFile(out + "/text.txt", "the old file\n");
    RecordingUi ui;
    // The password goes to each row, so those without encryption also show that an unneeded one
    // changes nothing.
    EXPECT_EQ(Extract(src + "/broken.zip", out, ui, "secret"), GetParam().error);
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0].member, "text.txt");
    EXPECT_EQ(ui.told[0].error, GetParam().error);
    EXPECT_NE(ui.told[0].detail.find(GetParam().detail), std::string::npos) << ui.told[0].detail;
    EXPECT_EQ(ReadFile(out + "/text.txt"), "the old file\n");
    const std::vector<std::string> tree = Tree(out);
    // Some of the archives also hold tiny.txt, which must then still come out. Beyond these two
    // names nothing may appear, such as a temporary file of the failed member.
    EXPECT_TRUE(tree == std::vector<std::string>{"text.txt"} ||
                tree == (std::vector<std::string>{"text.txt", "tiny.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Methods, BrokenStreams, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A dictionary declared larger than the member needs is not what counts: such a
// small member is read.
TEST(MethodArchives, LzmaDictionaryLargerThanTheMemberIsNotAllocated) {
    TempDir dir;
    const std::string src = WriteFiles(dir);
    ASSERT_EQ(Shell(Maker() + " lzma-dictionary big.zip text.txt", src).status, 0);
    RecordingUi ui;
    // Unlike the XZ row with its 1024 MiB dictionary, this archive must extract without an error.
    EXPECT_EQ(Extract(src + "/big.zip", dir / "out", ui), ENGINE_OK);
    EXPECT_EQ(ReadFile(dir / "out/text.txt"), Files()[0].second);
}

// Each form of a method that writers produce, plain and (some) under the traditional
// encryption, read from one archive: several XZ streams with padding, other checks
// and filters; LZMA of unusual properties and a dictionary not a power of two, an end
// marker without the flag saying so; Zstandard frames with and without their size
// and checksum, skippable frames, windows declared past the limit over small data;
// several BZip2 streams.
TEST(MethodArchives, EveryFormThatWritersProduceIsExtracted) {
    TempDir dir;
    const std::string src = WriteFiles(dir);
    ASSERT_EQ(Shell(Maker() + " variants forms.zip text.txt", src).status, 0);
    TUnzipFile unzip;
    const std::vector<Listed> listed = ListWithEngine(unzip, src + "/forms.zip");
    ASSERT_GE(listed.size(), 10u);
    RecordingUi ui;
    const std::string out = dir / "out";
    EXPECT_EQ(Extract(src + "/forms.zip", out, ui, "secret"), ENGINE_OK);
    for (const Told& told : ui.told) ADD_FAILURE() << told.member << ": " << told.detail;
    for (const Listed& member : listed)
        EXPECT_TRUE(ReadFile(out + "/" + member.name) == Files()[0].second) << member.name;
}

// Without the directory, each member's end is where its decoder finds the end of its
// stream, the data descriptor after it: every method's members are recovered.
TEST(MethodArchives, MembersWithDataDescriptorsAreRecoveredWithoutTheDirectory) {
    TempDir dir;
    const std::string src = WriteFiles(dir);
    ASSERT_EQ(Shell(Maker() + " streamed streamed.zip text.txt", src).status, 0);
    RecordingUi ui;
    const std::string out = dir / "out";
    EXPECT_EQ(Extract(src + "/streamed.zip", out, ui), ENGINE_ERR_DAMAGED);
    const std::vector<std::string> names{"bzip2.txt", "deflate.txt", "deflate64.txt",
                                         "lzma.txt",  "xz.txt",      "zstd.txt"};
    EXPECT_EQ(Tree(out), names);
    for (const std::string& name : names)
        EXPECT_TRUE(ReadFile(out + "/" + name) == Files()[0].second) << name;
}

// ---- the decoders alone: each finds the end of its stream ---------------------------

// Bytes handed to a decoder a few at a time.
class PieceInput : public engine::CompressedInput {
  public:
    PieceInput(std::string bytes, std::size_t piece) : m_bytes(std::move(bytes)), m_piece(piece) {}
    std::int64_t Read(unsigned char* buffer, std::size_t size, engine::Failure&) override {
        // The smallest of the caller's room, the piece size and what is left. With a piece of 7
        // and 10 bytes left, the reads give 7, 3 and then 0, which marks the end. `m_at` never
        // passes the size, so the subtraction cannot wrap.
        const std::size_t count = std::min({size, m_piece, m_bytes.size() - m_at});
        std::copy(m_bytes.begin() + m_at, m_bytes.begin() + m_at + count, buffer);
        m_at += count;
        return static_cast<std::int64_t>(count);
    }

  private:
    std::string m_bytes;
    std::size_t m_piece, m_at = 0;
};

struct StreamCase {
    // Also used as the name of the test, so it may hold only letters, digits and underscores.
    const char* method;  // as method_archives.py stream names it
    int code;
};

class DecoderEnds : public ::testing::TestWithParam<StreamCase> {};

// A stream followed by what follows it in a zip streamed with a data descriptor:
// the decoder gives the data, ends at the stream's end, and tells how long the
// stream was and what it read beyond.
TEST_P(DecoderEnds, AtTheEndOfItsOwnStream) {
    TempDir dir;
    // 273000 bytes in three kinds: compressible words, noise that hardly shrinks and one long run.
    const std::string plain = Text(200000) + NoiseBytes(3000, 9) + std::string(70000, 'z');
    WriteFile(dir / "plain", plain);
    const CommandResult made = Shell(Maker() + " stream " + GetParam().method + " " +
                                     Quote(dir / "plain") + " " + Quote(dir / "stream"));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string stream = ReadFile(dir / "stream");
    const std::string after = std::string("PK\x07\x08", 4) + "the next record";

    // Pieces of 7 bytes split the stream's headers and codes across reads; pieces of 65536 can
    // bring in bytes of `after` together with the end of the stream. Without a known size the
    // decoder has to find the end from the stream alone.
    for (const std::size_t piece : {std::size_t{7}, std::size_t{65536}}) {
        for (const bool sizeKnown : {true, false}) {
            SCOPED_TRACE(std::to_string(piece) + (sizeKnown ? " size known" : " size unknown"));
            // Each round needs a fresh input, as reading uses it up. Declared before the decoder,
            // it is destroyed after it.
            PieceInput input(stream + after, piece);
            engine::DecoderSetup setup;
            if (sizeKnown) setup.size = plain.size();
            const engine::MethodRow* row = engine::FindMethod(GetParam().code);
            ASSERT_NE(row, nullptr);
            std::unique_ptr<engine::Decoder> decoder = row->make(input, setup);
            std::string out;
            for (;;) {
                const unsigned char* data = nullptr;
                std::size_t size = 0;
                const engine::Failure failure = decoder->Next(data, size);
                // Checked before `size`, so that a failure is not taken for the end of the stream,
                // which is a piece of size 0.
                ASSERT_FALSE(failure) << failure.detail;
                ASSERT_LE(size, engine::kDecodedPiece);
                if (size == 0) break;
                // Copied before the next call, so the test does not depend on the decoder's
                // pointer staying valid.
                out.append(reinterpret_cast<const char*>(data), size);
            }
            EXPECT_TRUE(out == plain) << out.size() << " bytes of " << plain.size();
            // Counts the stream's own bytes, not those fetched: if the last read also took the 19
            // bytes of `after`, Consumed() must still equal the stream's length, and Unread()
            // hands back those 19.
            EXPECT_EQ(decoder->Consumed(), stream.size());
            const unsigned char* unread = nullptr;
            std::size_t unreadSize = 0;
            decoder->Unread(unread, unreadSize);
            ASSERT_LE(unreadSize, after.size());
            // How far a decoder reads ahead is left open, even not at all, but what it hands back
            // must be the beginning of `after`, with no byte lost or repeated.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(unread), unreadSize),
                      after.substr(0, unreadSize));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, DecoderEnds,
                         ::testing::Values(StreamCase{"deflate", 8}, StreamCase{"deflate64", 9},
                                           StreamCase{"bzip2", 12}, StreamCase{"lzma", 14},
                                           StreamCase{"xz", 95}, StreamCase{"zstd", 93}),
                         [](const auto& info) { return std::string(info.param.method); });

// What a decoder gives for `stream` (fed in pieces of 64 KiB), and how it ended.
struct Decoded {
    std::string out;
    engine::Failure failure;
    std::uint64_t consumed = 0;
    std::string unread;
};
Decoded DecodeAll(const std::string& stream, const engine::DecoderSetup& setup, int code) {
    PieceInput input(stream, 65536);
    std::unique_ptr<engine::Decoder> decoder = engine::FindMethod(code)->make(input, setup);
    Decoded decoded;
    for (;;) {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        decoded.failure = decoder->Next(data, size);
        if (decoded.failure) return decoded;
        EXPECT_LE(size, engine::kDecodedPiece);
        if (size == 0) break;
        decoded.out.append(reinterpret_cast<const char*>(data), size);
    }
    decoded.consumed = decoder->Consumed();
    const unsigned char* unread = nullptr;
    std::size_t unreadSize = 0;
    decoder->Unread(unread, unreadSize);
    decoded.unread.assign(reinterpret_cast<const char*>(unread), unreadSize);
    return decoded;
}

// BZip2 members of many blocks, which a member of known compressed size has decoded
// a block or two at a time: the output is what Python's bz2 gives, the stream's end
// is found exactly, and damaged streams fail as the plain block-by-block decoding
// fails, after the same bytes (a changed block CRC, a flipped byte, a stream cut
// short, and a block of runs expanding past any block buffer, which goes over to the
// plain decoding after blocks were handed out).
TEST(Bzip2Blocks, DecodedAsPythonDecodesThemAndDamageFailsAsInOrder) {
    TempDir dir;
    WriteFile(dir / "plain", Text(1000000) + NoiseBytes(1500000, 6));
    const CommandResult made =
        Shell(Maker() + " bzip2-blocks " + Quote(dir / "plain") + " " + Quote(dir.Path()));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string after = std::string("PK\x07\x08", 4) + "the next record";
    for (const char* name : {"level1", "level9", "streams", "runs"}) {
        SCOPED_TRACE(name);
        const std::string stream = ReadFile(dir / (std::string(name) + ".bz2"));
        engine::DecoderSetup setup;
        setup.compressedSize = stream.size() + after.size();
        const Decoded decoded = DecodeAll(stream + after, setup, 12);
        ASSERT_FALSE(decoded.failure) << decoded.failure.detail;
        EXPECT_TRUE(decoded.out == ReadFile(dir / (std::string(name) + ".plain")))
            << decoded.out.size();
        EXPECT_EQ(decoded.consumed, stream.size());
        EXPECT_EQ(decoded.unread, after.substr(0, decoded.unread.size()));
    }
    const std::string plain = ReadFile(dir / "plain");
    for (const char* name : {"block-crc", "flipped", "cut"}) {
        SCOPED_TRACE(name);
        const std::string stream = ReadFile(dir / (std::string(name) + ".bz2"));
        engine::DecoderSetup setup;
        const Decoded inOrder = DecodeAll(stream, setup, 12);
        setup.compressedSize = stream.size();
        const Decoded decoded = DecodeAll(stream, setup, 12);
        ASSERT_TRUE(inOrder.failure);
        EXPECT_EQ(decoded.failure.error, ENGINE_ERR_DATA);
        EXPECT_EQ(decoded.failure.detail, inOrder.failure.detail);
        EXPECT_EQ(decoded.out.size(), inOrder.out.size());
        EXPECT_TRUE(decoded.out == plain.substr(0, decoded.out.size()));
    }
}

// Members of many blocks written by 7-Zip at its fastest and its strongest level
// extract as 7-Zip extracts them.
TEST(Bzip2Blocks, SevenZipMembersOfManyBlocks) {
    TempDir dir;
    const std::string src = dir / "src";
    MakeFolders(src);
    WriteFile(src + "/many.bin", NoiseBytes(700000, 8) + Text(1500000) + NoiseBytes(700000, 9));
    for (const char* level : {"1", "9"}) {
        SCOPED_TRACE(level);
        const std::string archive = dir / (std::string("x") + level + ".zip");
        ASSERT_EQ(Shell("7zz a -tzip -mm=BZip2 -mx=" + std::string(level) + " " + Quote(archive) +
                            " many.bin >/dev/null",
                        src)
                      .status,
                  0);
        const std::string seven = dir / (std::string("seven") + level);
        ASSERT_EQ(Shell("7zz x -y -o" + Quote(seven) + " " + Quote(archive) + " >/dev/null").status,
                  0);
        RecordingUi ui;
        const std::string out = dir / (std::string("out") + level);
        EXPECT_EQ(Extract(archive, out, ui), ENGINE_OK);
        for (const Told& told : ui.told) ADD_FAILURE() << told.member << ": " << told.detail;
        EXPECT_TRUE(ReadFile(out + "/many.bin") == ReadFile(seven + "/many.bin"));
    }
}

// Deflate64 as 7-Zip reads it where its own writer does not go: matches of up to
// 65538 bytes (length code 285 and its 16 extra bits) at distances up to 65536, one
// crossing the end of a piece, and a stored block between Huffman blocks. The engine
// gives what 7-Zip gives, and so does the decoder fed whole or seven bytes at a time.
TEST(Deflate64, LongFarMatchesAsSevenZipReadsThem) {
    TempDir dir;
    const std::string archive = dir / "long.zip", stream = dir / "long.d64";
    ASSERT_EQ(Shell(Maker() + " long-matches " + Quote(archive) + " " + Quote(stream)).status, 0);
    const CommandResult seven =
        Shell("7zz x -y -o" + Quote(dir / "seven") + " " + Quote(archive) + " >/dev/null");
    ASSERT_EQ(seven.status, 0) << seven.output;
    const std::string expected = ReadFile(dir / "seven/long-matches.bin");
    ASSERT_GT(expected.size(), engine::kDecodedPiece);

    RecordingUi ui;
    EXPECT_EQ(Extract(archive, dir / "out", ui), ENGINE_OK);
    for (const Told& told : ui.told) ADD_FAILURE() << told.member << ": " << told.detail;
    EXPECT_TRUE(ReadFile(dir / "out/long-matches.bin") == expected);

    const std::string bytes = ReadFile(stream);
    for (const std::size_t piece : {std::size_t{7}, bytes.size()}) {
        SCOPED_TRACE(piece);
        PieceInput input(bytes, piece);
        std::unique_ptr<engine::Decoder> decoder =
            engine::MakeDeflate64Decoder(input, engine::DecoderSetup{});
        std::string out;
        for (;;) {
            const unsigned char* data = nullptr;
            std::size_t size = 0;
            const engine::Failure failure = decoder->Next(data, size);
            ASSERT_FALSE(failure) << failure.detail;
            if (size == 0) break;
            out.append(reinterpret_cast<const char*>(data), size);
        }
        EXPECT_TRUE(out == expected) << out.size() << " bytes of " << expected.size();
        EXPECT_EQ(decoder->Consumed(), bytes.size());
    }
}

}  // namespace
