#include <gtest/gtest.h>

#include "folder_join.h"
#include "trim.h"

namespace {

struct TrimCase {
    std::string in;
    std::string out;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, BytesUpTo32RemovedFromBothEnds) {
    EXPECT_EQ(rtl::Trim(GetParam().in), GetParam().out);
    EXPECT_EQ(rtl::Trim(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{"   ", ""},
                                           TrimCase{" true ", "true"},
                                           TrimCase{"\t\r\n\x01 false\x1f\x20", "false"},
                                           TrimCase{"a b", "a b"}, TrimCase{"\x21x\x7f", "\x21x\x7f"},
                                           TrimCase{" \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"}));

struct JoinCase {
    std::string folder;
    std::string name;
    std::string path;
};

class FolderJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(FolderJoinTest, SeparatorOnlyAfterFoldersLongerThanTheRoot) {
    const auto& c = GetParam();
    EXPECT_EQ(rtl::FolderJoin(c.folder, c.name), c.path);
    EXPECT_EQ(rtl::FolderJoin(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
              QString::fromUtf8(c.path));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderJoinTest,
                         ::testing::Values(JoinCase{"", "x.zip", "x.zip"},
                                           JoinCase{"/", "x.zip", "/x.zip"},
                                           JoinCase{"/a", "x.zip", "/a/x.zip"},
                                           JoinCase{"/data", "Zazeza.wav", "/data/Zazeza.wav"},
                                           JoinCase{"/data/", "x.zip", "/data//x.zip"},
                                           JoinCase{"/\xc3\xa9", "x", "/\xc3\xa9/x"}));

}  // namespace
