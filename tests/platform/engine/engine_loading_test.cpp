// Loading the engine libraries: each component loads its own from the folder it is
// given, and says exactly what is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine_block.h"
#include "engine_test_support.h"
#include "unzip_file.h"
#include "zip_file.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// What stands under a library's name in the test folder. Place has no branch for Missing, so the
// folder simply lacks that file; NoEntry puts a loadable library there that does not export the
// engine's function.
enum class Lib { Real, Missing, NoEntry };

// One row of the table. The two expected texts are independent: a fault in one library must not
// change what the other component reports.
struct LoadCase {
    const char* label;
    Lib unzip, zip;
    const char* unzipError;  // nullptr: loads
    const char* zipError;
};

// Copies under the name the component looks for, so a NoEntry file is found and loaded and only
// the lookup of its function fails. fs::copy_file throws if the target exists, so each name can be
// placed once per folder.
void Place(const std::string& folder, const char* name, Lib what)
{
    const std::string bin = ExecutableFolder();
    if (what == Lib::Real) fs::copy_file(bin + "/" + name, folder + "/" + name);
    if (what == Lib::NoEntry) fs::copy_file(bin + "/libengine_test_no_entry.so", folder + "/" + name);
}

class EngineLoading : public ::testing::TestWithParam<LoadCase> {};

// Both components are tried in every row, even when the first one fails, which shows that each
// depends on its own library alone.
TEST_P(EngineLoading, ExactWarningText)
{
    const LoadCase& c = GetParam();
    TempDir dir;
    Place(dir.Path(), ENGINE_UNZIP_LIBRARY_NAME, c.unzip);
    Place(dir.Path(), ENGINE_ZIP_LIBRARY_NAME, c.zip);

    // Construction does the loading, so it is wrapped in a lambda and runs inside the try below;
    // the component is destroyed again as the lambda returns.
    auto loadUnzip = [&] { TUnzipFile unzip(dir.Path()); };
    auto loadZip = [&] { TZipFile zip(dir.Path()); };
    // The two lambdas have different types, so std::function gives them a common one for the list.
    for (auto [load, expected] : {std::pair<std::function<void()>, const char*>{loadUnzip, c.unzipError},
                                  std::pair<std::function<void()>, const char*>{loadZip, c.zipError}}) {
        try {
            load();
            // Reached only when the constructor did not throw, so a row that expects an error text
            // fails here.
            EXPECT_EQ(expected, nullptr);
        } catch (const EngineLoadError& error) {
            // ASSERT leaves the test body at once, so an unexpected error is reported with its own
            // text and the next component is not tried.
            ASSERT_NE(expected, nullptr) << error.what();
            EXPECT_STREQ(error.what(), expected);
        }
    }
}

// For example, NoUnzip leaves the unzip library out: loadUnzip must throw the "Could not load
// DUNZIP32.DLL!" text, while loadZip must finish without throwing. The label becomes the end of
// the test's name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineLoading,
    ::testing::Values(
        LoadCase{"Both", Lib::Real, Lib::Real, nullptr, nullptr},
        LoadCase{"NoUnzip", Lib::Missing, Lib::Real, "Could not load DUNZIP32.DLL!", nullptr},
        LoadCase{"NoZip", Lib::Real, Lib::Missing, nullptr, "Could not load DZIP32.DLL!"},
        LoadCase{"Neither", Lib::Missing, Lib::Missing, "Could not load DUNZIP32.DLL!", "Could not load DZIP32.DLL!"},
        LoadCase{"UnzipWithoutEntry", Lib::NoEntry, Lib::Real, "Could not load dunzip function!", nullptr},
        LoadCase{"ZipWithoutEntry", Lib::Real, Lib::NoEntry, nullptr, "Could not load dzip function!"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(EngineLoading, EachLibraryAnswersOnlyToItsOwnEntry)
{
    TempDir dir;
    // Each engine is stored under the other's name, so both files load and only the missing
    // function can give the swap away.
    fs::copy_file(ExecutableFolder() + "/" ENGINE_ZIP_LIBRARY_NAME, dir / ENGINE_UNZIP_LIBRARY_NAME);
    fs::copy_file(ExecutableFolder() + "/" ENGINE_UNZIP_LIBRARY_NAME, dir / ENGINE_ZIP_LIBRARY_NAME);
    try {
        TUnzipFile unzip(dir.Path());
        // ADD_FAILURE records the failure without leaving the test, so the zip half below still
        // runs.
        ADD_FAILURE() << "the zip engine was taken for the unzip engine";
    } catch (const EngineLoadError& error) {
        EXPECT_STREQ(error.what(), "Could not load dunzip function!");
    }
    try {
        TZipFile zip(dir.Path());
        ADD_FAILURE() << "the unzip engine was taken for the zip engine";
    } catch (const EngineLoadError& error) {
        EXPECT_STREQ(error.what(), "Could not load dzip function!");
    }
}

TEST(EngineComponents, InitialValuesAndTextHolders)
{
    TUnzipFile unzip;
    EXPECT_EQ(unzip.Options, 0x44u);
    EXPECT_EQ(unzip.wUnzipSubOptions, 0x0Cu);
    EXPECT_EQ(unzip.IndexofItem, 0);
    EXPECT_EQ(unzip.MemberCount, 0);
    EXPECT_EQ(unzip.ErrorCode, 0);
    TZipFile zip;
    // Bits 0, 7 and 14 make 1 + 128 + 16384 = 0x4081.
    EXPECT_EQ(zip.Options, (1u << 0) | (1u << 7) | (1u << 14));
    EXPECT_EQ(zip.wZipSubOptions, 0x0Cu);
    EXPECT_EQ(zip.CompFactor, 5);
    EXPECT_EQ(zip.ZipFormats, 0u);
    EXPECT_EQ(zip.wMultiVolControl, 0u);

    // SetText copies: later changes to the caller's buffer do not reach the holder.
    char buffer[] = "first text";
    TLPStr holder;
    holder.SetText(buffer);
    buffer[0] = 'X';
    EXPECT_EQ(holder.Text(), "first text");
    // Long enough to show a holder that cuts its text at a small fixed size.
    const std::string longText(5000, 'p');
    holder.SetText(longText.c_str());
    EXPECT_EQ(holder.Text(), longText);
    // Null must clear the 5000 characters held from the step before, not leave them in place.
    holder.SetText(static_cast<const char*>(nullptr));
    EXPECT_EQ(holder.Text(), "");
}

TEST(EngineComponents, ErrorTextsAreDistinct)
{
    std::set<std::string> texts;
    // Every number up to the last one, and an unknown one.
    const int numbers[] = {ENGINE_OK,
                           ENGINE_ERR_BAD_ACTION,
                           ENGINE_ERR_VERSION,
                           ENGINE_ERR_ARGUMENT,
                           ENGINE_ERR_OPEN_ARCHIVE,
                           ENGINE_ERR_NOT_ZIP,
                           ENGINE_ERR_DAMAGED,
                           ENGINE_ERR_DATA,
                           ENGINE_ERR_UNSUPPORTED,
                           ENGINE_ERR_ENCRYPTED,
                           ENGINE_ERR_WRITE,
                           ENGINE_ERR_DISK_FULL,
                           ENGINE_ERR_UNSAFE_NAME,
                           ENGINE_ERR_CANCELLED,
                           ENGINE_ERR_END_OF_MEMBERS,
                           ENGINE_ERR_READ_SOURCE,
                           ENGINE_ERR_NO_MATCH,
                           ENGINE_ERR_TOO_MANY,
                           ENGINE_ERR_MEMORY,
                           ENGINE_ERR_INTERNAL,
                           ENGINE_ERR_WRONG_PASSWORD,
                           ENGINE_ERR_NAME_CONFLICT,
                           99};
    // The set drops repeats, so two numbers sharing a text leave 22 entries against 23 numbers and
    // the check fails. A new error number is covered only once it is added to the array.
    for (int number : numbers) texts.insert(EngineErrorWords(number));
    EXPECT_EQ(texts.size(), std::size(numbers));
}

}  // namespace
