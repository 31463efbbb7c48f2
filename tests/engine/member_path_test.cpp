// The name rule that decides where a member may be written.
#include <gtest/gtest.h>

#include "core/member_path.h"

using engine::DecideMemberPath;
using engine::LinkTargetStaysInside;
using engine::MemberPath;
using Verdict = MemberPath::Verdict;

namespace {

// `folders` and `leaf` count for Write rows only. With `recurse` false the folders are dropped:
// "d/e/f.txt" keeps just the leaf "f.txt", and "d/e/", which has no leaf, becomes Skip.
struct NameCase {
    const char* name;
    bool recurse;
    Verdict verdict;
    std::vector<std::string> folders;
    std::string leaf;
};

class MemberNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(MemberNames, Decided)
{
    const NameCase& c = GetParam();
    const MemberPath path = DecideMemberPath(c.name, c.recurse);
    EXPECT_EQ(path.verdict, c.verdict) << c.name;
    if (c.verdict == Verdict::Write) {
        EXPECT_EQ(path.folders, c.folders) << c.name;
        EXPECT_EQ(path.leaf, c.leaf) << c.name;
    }
}

// A name is split at both kinds of slash, and empty and "." parts drop out: "./a//b/./c" gives
// folders a and b and leaf c. A part that is exactly ".." refuses the whole name, even in
// "a/../b", which would stay inside, and even without `recurse`. Dots within a longer part, as in
// "na..me..", are ordinary.
INSTANTIATE_TEST_SUITE_P(
    Table, MemberNames,
    ::testing::Values(
        NameCase{"a.txt", true, Verdict::Write, {}, "a.txt"},
        NameCase{"d/e/f.txt", true, Verdict::Write, {"d", "e"}, "f.txt"},
        NameCase{"d/e/f.txt", false, Verdict::Write, {}, "f.txt"},
        NameCase{"d/e/", true, Verdict::Write, {"d", "e"}, ""},
        NameCase{"d/e/", false, Verdict::Skip, {}, ""},
        NameCase{"./a//b/./c", true, Verdict::Write, {"a", "b"}, "c"},
        NameCase{"./", true, Verdict::Skip, {}, ""},
        NameCase{"win\\dir\\x.txt", true, Verdict::Write, {"win", "dir"}, "x.txt"},
        NameCase{"na..me..", true, Verdict::Write, {}, "na..me.."},
        NameCase{"...", true, Verdict::Write, {}, "..."},
        NameCase{"time 12:30.txt", true, Verdict::Write, {}, "time 12:30.txt"},
        // Refused: every way of leaving the destination.
        NameCase{"", true, Verdict::Unsafe, {}, ""},
        NameCase{"../x", true, Verdict::Unsafe, {}, ""},
        NameCase{"../x", false, Verdict::Unsafe, {}, ""},
        NameCase{"/abs", true, Verdict::Unsafe, {}, ""},
        NameCase{"/", true, Verdict::Unsafe, {}, ""},
        NameCase{"a/../../x", true, Verdict::Unsafe, {}, ""},
        NameCase{"a/../b", true, Verdict::Unsafe, {}, ""},
        NameCase{"a/..", true, Verdict::Unsafe, {}, ""},
        NameCase{"C:\\x", true, Verdict::Unsafe, {}, ""},
        NameCase{"c:x", true, Verdict::Unsafe, {}, ""},
        NameCase{"..\\x", true, Verdict::Unsafe, {}, ""},
        NameCase{"a\\..\\..\\x", true, Verdict::Unsafe, {}, ""},
        NameCase{"\\server\\share", true, Verdict::Unsafe, {}, ""}));

// `folders` is where the link itself lies, counted from the destination, and a relative target is
// judged from there. From a/b, "../../file.txt" climbs two levels and ends in the destination;
// from a, "../../x" climbs one too many.
struct LinkCase {
    std::vector<std::string> folders;
    const char* target;
    bool inside;
};

class LinkTargets : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkTargets, Judged)
{
    const LinkCase& c = GetParam();
    EXPECT_EQ(LinkTargetStaysInside(c.folders, c.target), c.inside) << c.target;
}

// An empty target is refused, and a backslash separates here too, so "..\\..\\x" from a fails like
// its slash form.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkTargets,
    ::testing::Values(LinkCase{{}, "file.txt", true}, LinkCase{{}, "sub/file.txt", true},
                      LinkCase{{"a", "b"}, "../../file.txt", true}, LinkCase{{"a"}, "./x", true},
                      LinkCase{{}, "../x", false}, LinkCase{{"a"}, "../../x", false},
                      LinkCase{{}, "/etc/passwd", false}, LinkCase{{}, "C:\\x", false},
                      LinkCase{{}, "", false},
                      // ".." after a name could climb out through another link.
                      LinkCase{{"a", "b"}, "up/../x", false}, LinkCase{{}, "a/b/../../..", false},
                      LinkCase{{"a"}, "..\\..\\x", false}));

}  // namespace

namespace {

// Every system call ends a name at its first NUL: a name holding one is refused,
// or "..\0/x" would be written as "../x".
TEST(MemberNames, NulByteRefused)
{
    using namespace std::string_literals;
    // The `s` suffix keeps the bytes after the NUL. As plain C strings the last two would shrink
    // to "a" and "dir/", ordinary names, so these cases cannot sit in the table with its `const
    // char*` names.
    for (const std::string& name : {"..\0/x"s, "a\0b"s, "dir/\0"s})
        EXPECT_EQ(DecideMemberPath(name, true).verdict, Verdict::Unsafe);
}

}  // namespace
