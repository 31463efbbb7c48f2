// Encrypted archives through the unzip engine: ZipCrypto and AES of each strength, in
// both AES forms (with a CRC, and without one, authenticated by its code alone),
// stored and deflated, made by the real tools. The password is asked through the
// command block's callback; a wrong one is asked again, damage is a data error, and
// no partial file is ever left.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_block.h"
#include "engine_library.h"
#include "engine_listing.h"
#include "engine_load_error.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

using namespace enginetest;

namespace {

// The members every archive of a kind holds: compressible text over 60 KB, noise that
// 7-Zip stores even when asked to deflate, and a member of under 20 bytes.
const std::vector<std::pair<std::string, std::string>>& Members()
{
    static const std::vector<std::pair<std::string, std::string>> members = [] {
        std::string text;
        for (int i = 0; text.size() < 60001; ++i) text += "line " + std::to_string(i * 7919 % 100003) + " of text\n";
        return std::vector<std::pair<std::string, std::string>>{
            {"text.txt", text}, {"noise.bin", NoiseBytes(100000, 7)}, {"tiny.txt", "abcd"}};
    }();
    return members;
}

// Runs the fixture maker of the tests (see its usage); fails the test when it fails.
void Fixture(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::string command = "python3 " + Quote(ENCRYPTED_ARCHIVES);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    const CommandResult made = Shell(command, folder);
    ASSERT_EQ(made.status, 0) << command << "\n" << made.output;
}

// `members` written into `folder`, then added to `archive` as `kind` with `password`.
void Make(const TempDir& dir, const std::string& kind, const std::string& archive, const std::string& password,
          const std::vector<std::pair<std::string, std::string>>& members, const std::string& refuse = "wrong")
{
    const std::string source = dir / "source";
    MakeFolders(source);
    std::vector<std::string> arguments = {"make", kind, archive, password, "--refuse", refuse};
    for (const auto& [name, bytes] : members) {
        WriteFile(source + "/" + name, bytes);
        arguments.push_back(name);
    }
    Fixture(source, arguments);
}

// Answers the password question from a script and records every call.
struct PasswordScript {
    explicit PasswordScript(std::vector<std::pair<int, std::string>> given) : answers(std::move(given)) {}
    std::vector<std::pair<int, std::string>> answers;  // in turn; Skip once they run out
    struct Asked {
        std::string archive, member;
        bool wrong;
    };
    std::vector<Asked> asked;
    int worked = 0;
    std::vector<std::pair<std::string, int>> noticed;  // member, error number

    static int Ask(void* context, const char* archive, const char* member, int32_t wrong, char* buffer,
                   size_t size)
    {
        auto* self = static_cast<PasswordScript*>(context);
        self->asked.push_back({archive, member, wrong != 0});
        const std::size_t turn = self->asked.size() - 1;
        if (turn >= self->answers.size()) return ENGINE_PASSWORD_SKIP;
        const auto& [answer, text] = self->answers[turn];
        if (answer == ENGINE_PASSWORD_OK) {
            if (text.size() >= size) return ENGINE_PASSWORD_CANCEL;
            text.copy(buffer, text.size());
            buffer[text.size()] = '\0';
        }
        return answer;
    }
    static void Worked(void* context, const char*) { ++static_cast<PasswordScript*>(context)->worked; }
    static void Notice(void* context, const char*, const char* member, int32_t error, int32_t, const char*)
    {
        static_cast<PasswordScript*>(context)->noticed.emplace_back(member ? member : "", error);
    }
};

std::pair<int, std::string> Ok(const std::string& password) { return {ENGINE_PASSWORD_OK, password}; }
const std::pair<int, std::string> kSkip{ENGINE_PASSWORD_SKIP, ""}, kCancel{ENGINE_PASSWORD_CANCEL, ""};

// One extraction through the unzip engine library, with the block filled as the
// component fills it.
class Unzip {
public:
    Unzip()
        : m_library(ExecutableFolder(), ENGINE_UNZIP_LIBRARY_NAME, ENGINE_UNZIP_ENTRY, "no library", "no entry")
    {
    }

    int Extract(const std::string& archive, const std::string& destination, PasswordScript* script,
                const std::string& password = "")
    {
        EngineCommandBlock block;
        InitCommandBlock(block);
        block.action = ENGINE_ACTION_UNZIP_EXTRACT;
        block.options = ENGINE_UNZIP_OVERWRITE | ENGINE_UNZIP_RECURSE;
        block.zipFile = archive.c_str();
        block.destination = destination.c_str();
        block.fileSpec = "*.*";
        block.password = password.c_str();
        block.callbackContext = script;
        block.askPassword = script ? &PasswordScript::Ask : nullptr;
        block.passwordWorked = script ? &PasswordScript::Worked : nullptr;
        block.notice = script ? &PasswordScript::Notice : nullptr;
        const int result = m_library.Call(block);
        block.control = ENGINE_CONTROL_RELEASE;
        m_library.Call(block);
        return result;
    }

private:
    EngineLibrary m_library;
};

void ExpectMembers(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : members) {
        names.push_back(name);
        ASSERT_TRUE(Exists(folder + "/" + name)) << name;
        EXPECT_TRUE(ReadFile(folder + "/" + name) == bytes) << name;
    }
    EXPECT_TRUE(OnlyThese(folder, names));
}

// The archive of each kind, with the password "right", made once for the suite; a
// test that changes it works on a copy.
class EveryKind : public ::testing::TestWithParam<const char*> {
protected:
    static void TearDownTestSuite()
    {
        delete s_made;
        s_made = nullptr;
    }
    // A copy of this kind's archive at `path`.
    static void CopyArchive(const std::string& path)
    {
        if (!s_made) s_made = new TempDir;
        const std::string made = *s_made / (std::string(GetParam()) + ".zip");
        if (!Exists(made)) Make(*s_made, GetParam(), made, "right", Members());
        WriteFile(path, ReadFile(made));
    }

private:
    static inline TempDir* s_made = nullptr;
};

// The right password opens every member: asked once for the archive, told once that
// it worked, and every byte as it was (no false CRC error on members without a CRC).
TEST_P(EveryKind, RightPasswordExtractsEveryMember)
{
    TempDir dir;
    const std::string archive = dir / "a.zip", dest = dir / "dest";
    MakeFolders(dest);
    CopyArchive(archive);
    PasswordScript script({Ok("right")});
    EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_OK);
    ExpectMembers(dest, Members());
    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].archive, archive);
    EXPECT_FALSE(script.asked[0].wrong);
    EXPECT_EQ(script.worked, 1);
}

// A wrong password is refused by the member's check and asked again, saying so.
TEST_P(EveryKind, WrongPasswordIsAskedAgain)
{
    TempDir dir;
    const std::string archive = dir / "a.zip", dest = dir / "dest";
    MakeFolders(dest);
    CopyArchive(archive);
    PasswordScript script({Ok("wrong"), Ok("right")});
    EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_OK);
    ExpectMembers(dest, Members());
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_FALSE(script.asked[0].wrong);
    EXPECT_TRUE(script.asked[1].wrong);
    EXPECT_EQ(script.asked[1].member, script.asked[0].member);
}

// A bit flipped in one member's encrypted data: that member is a data error (the
// password is not asked again), no partial file is left, an existing file of its
// name keeps its bytes, and the sound members are extracted.
TEST_P(EveryKind, DamagedMemberIsADataErrorNotAWrongPassword)
{
    for (const std::string damaged : {"text.txt", "noise.bin"}) {
        SCOPED_TRACE(damaged);
        TempDir dir;
        const std::string archive = dir / "a.zip", dest = dir / "dest";
        MakeFolders(dest);
        CopyArchive(archive);
        Fixture(dir.Path(), {"corrupt", archive, damaged});
        WriteFile(dest + "/" + damaged, "kept");
        PasswordScript script({Ok("right")});
        EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_ERR_DATA);
        EXPECT_EQ(script.asked.size(), 1u);
        EXPECT_EQ(ReadFile(dest + "/" + damaged), "kept");
        std::vector<std::pair<std::string, std::string>> sound;
        for (const auto& member : Members())
            sound.push_back(member.first == damaged ? std::pair{damaged, std::string("kept")} : member);
        ExpectMembers(dest, sound);
    }
}

INSTANTIATE_TEST_SUITE_P(Encryption, EveryKind,
                         ::testing::Values("zipcrypto", "aes128", "aes192", "aes256", "aes256-stored",
                                           "aes128-ae1", "aes256-stored-ae1"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Only the authentication code is wrong, the data itself is sound: AES members of
// either form, stored and deflated, are still a data error.
TEST(Encryption, WrongAuthenticationCodeIsADataError)
{
    for (const char* kind : {"aes256", "aes256-stored", "aes256-ae1"}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        const std::string archive = dir / "a.zip", dest = dir / "dest";
        MakeFolders(dest);
        Make(dir, kind, archive, "right", {Members()[0]});
        Fixture(dir.Path(), {"corrupt", archive, "text.txt", "--code"});
        PasswordScript script({Ok("right")});
        EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_ERR_DATA);
        EXPECT_TRUE(Tree(dest).empty());
        EXPECT_EQ(script.worked, 0);
    }
}

// Skip leaves the archive's encrypted members out without asking again and keeps
// its plain members; after a wrong password it is told as a wrong password.
TEST(Encryption, SkipLeavesTheEncryptedMembersOut)
{
    TempDir dir;
    const std::string archive = dir / "mixed.zip";
    Make(dir, "plain", archive, "", {{"plain.txt", "in the clear"}});
    Make(dir, "aes256", archive, "right", {Members()[0], Members()[2]});
    const struct {
        std::vector<std::pair<int, std::string>> answers;
        int result;
        std::size_t asked;
    } cases[] = {
        {{kSkip}, ENGINE_ERR_ENCRYPTED, 1},
        {{Ok("wrong"), kSkip}, ENGINE_ERR_WRONG_PASSWORD, 2},
    };
    for (const auto& c : cases) {
        const TempDir out;
        PasswordScript script(c.answers);
        EXPECT_EQ(Unzip().Extract(archive, out.Path(), &script), c.result);
        EXPECT_EQ(script.asked.size(), c.asked);
        ExpectMembers(out.Path(), {{"plain.txt", "in the clear"}});
        const std::vector<std::pair<std::string, int>> noticed = {{"text.txt", c.result}, {"tiny.txt", c.result}};
        EXPECT_EQ(script.noticed, noticed);
    }
    // Without anyone to ask, the block's password alone is tried.
    const TempDir out;
    EXPECT_EQ(Unzip().Extract(archive, out.Path(), nullptr, "wrong"), ENGINE_ERR_WRONG_PASSWORD);
    ExpectMembers(out.Path(), {{"plain.txt", "in the clear"}});
    const TempDir right;
    EXPECT_EQ(Unzip().Extract(archive, right.Path(), nullptr, "right"), ENGINE_OK);
    ExpectMembers(right.Path(), {{"plain.txt", "in the clear"}, Members()[0], Members()[2]});
}

// Cancel stops the extraction at once: nothing of the member asked about is written
// and an existing file keeps its bytes.
TEST(Encryption, CancelStopsTheExtraction)
{
    TempDir dir;
    const std::string archive = dir / "a.zip", dest = dir / "dest";
    MakeFolders(dest);
    Make(dir, "zipcrypto", archive, "right", Members());
    WriteFile(dest + "/text.txt", "kept");
    for (const auto& answers : {std::vector{kCancel}, std::vector{Ok("wrong"), kCancel}}) {
        PasswordScript script(answers);
        EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_ERR_CANCELLED);
        EXPECT_EQ(script.asked.size(), answers.size());
        ExpectMembers(dest, {{"text.txt", "kept"}});
    }
}

// An archive whose members have two passwords: each password that worked is tried
// before asking again, so each is asked for once.
TEST(Encryption, TwoPasswordsInOneArchive)
{
    TempDir dir;
    const std::string archive = dir / "two.zip", dest = dir / "dest";
    MakeFolders(dest);
    Make(dir, "aes256", archive, "first", {{"a1.txt", "one"}});
    Make(dir, "zipcrypto", archive, "second", {{"b.txt", "two"}}, "first");
    Make(dir, "aes128", archive, "first", {{"c1.txt", "three"}});
    Make(dir, "zipcrypto", archive, "second", {{"d.txt", "four"}}, "first");
    PasswordScript script({Ok("first"), Ok("second")});
    EXPECT_EQ(Unzip().Extract(archive, dest, &script), ENGINE_OK);
    ExpectMembers(dest, {{"a1.txt", "one"}, {"b.txt", "two"}, {"c1.txt", "three"}, {"d.txt", "four"}});
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_EQ(script.asked[1].member, "b.txt");
    EXPECT_TRUE(script.asked[1].wrong);
    EXPECT_EQ(script.worked, 2);
}

// The zip engine with a password writes AES-256 members that 7-Zip and our own unzip
// read back with it, and refuse without it.
TEST(Encryption, ZipWithPasswordIsReadBackBy7ZipAndOurUnzip)
{
    TempDir dir;
    const std::string archive = dir / "packed.zip", source = dir / "source";
    MakeFolders(source + "/sub");
    WriteFile(source + "/sub/text.txt", Members()[0].second);
    WriteFile(source + "/noise.bin", Members()[1].second);
    WriteFile(source + "/empty", "");
    TZipFile zip;
    zip.lpszZipFile.SetText(archive.c_str());
    zip.lpszItemList.SetText(("\"" + source + "\"").c_str());
    zip.lpszEncryptCode.SetText("zip pass");
    ASSERT_TRUE(zip.Execute(engine_action::ZipAdd)) << zip.ErrorCode;
    const CommandResult listed = Shell("7zz l -slt " + Quote(archive));
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("Method = AES-256 Deflate"), std::string::npos) << listed.output;
    const CommandResult tested = Shell("7zz t -bd '-pzip pass' " + Quote(archive));
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(Shell("7zz t -bd -pwrong " + Quote(archive)).status, 0);
    const CommandResult unpacked = Shell("7zz x -bd '-pzip pass' -o" + Quote(dir / "by7z") + " " + Quote(archive));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_TRUE(ReadFile(dir / "by7z/source/sub/text.txt") == Members()[0].second);

    const TempDir out;
    PasswordScript script({Ok("wrong"), Ok("zip pass")});
    EXPECT_EQ(Unzip().Extract(archive, out.Path(), &script), ENGINE_OK);
    EXPECT_EQ(script.asked.size(), 2u);
    EXPECT_TRUE(ReadFile(out / "source/sub/text.txt") == Members()[0].second);
    EXPECT_TRUE(ReadFile(out / "source/noise.bin") == Members()[1].second);
    EXPECT_EQ(ReadFile(out / "source/empty"), "");
}

// The listing needs no password: names and sizes are in the clear, encrypted members
// carry the flag 0x8000, and an AES member shows its own method, not the AES marker.
TEST(Encryption, ListingWithoutPassword)
{
    TempDir dir;
    const std::string archive = dir / "mixed.zip";
    Make(dir, "plain", archive, "", {{"plain.txt", "in the clear"}});
    Make(dir, "zipcrypto", archive, "pw", {Members()[0]});
    Make(dir, "aes256", archive, "pw", {Members()[1], Members()[2]});
    TUnzipFile unzip;
    int count = 0;
    const std::vector<Listed> listed = ListWithEngine(unzip, archive, &count);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(listed.size(), 4u);
    const struct {
        const char* name;
        std::int64_t size;
        std::int32_t method;
        bool encrypted;
    } expected[] = {{"plain.txt", 12, 0, false},
                    {"text.txt", std::int64_t(Members()[0].second.size()), 8, true},
                    {"noise.bin", 100000, 0, true},
                    {"tiny.txt", 4, 0, true}};
    for (const auto& want : expected) {
        SCOPED_TRACE(want.name);
        const auto found =
            std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.name == want.name; });
        ASSERT_NE(found, listed.end());
        EXPECT_EQ(found->size, want.size);
        EXPECT_EQ(found->method, want.method);
        EXPECT_EQ((found->attributes & 0x8000u) != 0, want.encrypted);
    }
}

}  // namespace
