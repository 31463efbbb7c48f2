// The four archive actions on the real engine components, with real archives in a
// temporary folder, seen through a window that records what the actions do to it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <deque>
#include <stdexcept>

#include "archive_actions.h"
#include "member_rows.h"
#include "test_archives.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the global namespace
// beside QString and not in the unnamed one below. With it a failed comparison prints the text in
// quotes, where a trailing blank can be seen.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using namespace testarchives;
using archive::MemberRow;

// The file list: names in list order, a selection, one folder for every item.
struct ListedFiles : archive::FileSelection {
    // Runs parallel to `selected`: index i means the same item in both, so change them through
    // Show and not one by one.
    QStringList names;
    std::vector<bool> selected;
    QString folder;

    int ItemCount() const override { return static_cast<int>(names.size()); }
    QString ItemText(int i) const override { return names.at(i); }
    bool IsSelected(int i) const override { return selected.at(static_cast<size_t>(i)); }
    int SelectedCount() const override { return static_cast<int>(std::count(selected.begin(), selected.end(), true)); }
    QString FolderOf(int) const override { return folder; }

    void Show(const QStringList& all, const QStringList& chosen) {
        names = all;
        selected.clear();
        // The choice is matched by name, so a name listed twice would be selected at both places,
        // and a chosen name that is not in `all` is ignored.
        for (const QString& name : all) selected.push_back(chosen.contains(name));
    }
};

// A window that records every change the actions make, in order.
struct RecordingWindow : archive::ActionInputs, archive::BusyIndicator, archive::Reporter, archive::ActionOutputs {
    // One object plays all the window's roles, so `events` holds calls from different interfaces
    // in the order they came. Command reports and member rows go into their own containers and
    // leave no event; a test that compares `events` does not see them.
    QString target;
    engine::OverwritePolicy overwrite = engine::OverwritePolicy::Replace;
    std::vector<engine::CommandReport> reports;
    bool playSound = true, soundFails = false, preview = true, total = true;
    QStringList events;
    std::vector<MemberRow> rows;
    int batches = 0;
    // Both callbacks capture `this`, so the window must not be copied or moved once built. A full
    // batch is 1000 rows; `batches` counts the deliveries, and a clear empties the rows without
    // resetting that count.
    archive::BatchedRowSink sink{[this](std::vector<MemberRow>&& batch) {
                                     ++batches;
                                     for (auto& row : batch) rows.push_back(std::move(row));
                                 },
                                 [this] {
                                     rows.clear();
                                     events << "clear";
                                 },
                                 /*batch=*/1000};

    QString TargetText() const override { return target; }
    void SetCaption(const QString& c) override { events << "caption " + c; }
    void SetHourglass(bool on) override { events << (on ? "hourglass" : "default cursor"); }
    void SetWindowEnabled(bool on) override { events << (on ? "enabled" : "disabled"); }
    void ShowError(const QString& m) override { events << "error " + m; }
    void ShowInformation(const QString& m) override { events << "information " + m; }
    bool PlaySoundChecked() const override { return playSound; }
    void PlaySoundCue() override {
        // Throws before the event is recorded, so a failed cue leaves no trace in `events`.
        if (soundFails) throw std::runtime_error("cannot open Zazeza.wav");
        events << "cue";
    }
    engine::OverwritePolicy Overwrite() override { return overwrite; }
    void CommandEnded(const engine::CommandReport& report) override { reports.push_back(report); }
    bool PreviewChecked() const override { return preview; }
    bool TotalChecked() const override { return total; }
    void SetTotalText(const QString& t) override { events << "total " + t; }
    archive::MemberSink& Members() override { return sink; }

    // The anchor keeps out other events that merely contain the word, such as an error text.
    QStringList Captions() const { return events.filter(QRegularExpression("^caption ")); }
    QStringList Column(int column) const {
        QStringList texts;
        for (const auto& row : rows) texts << row[static_cast<size_t>(column)];
        return texts;
    }
};

// Answers the engine's overwrite question from a script (then No), and records it.
struct ScriptedWindows : engine::CommandWindows {
    // Used up from the front, one for each question. A test that sets no answers therefore gets No
    // every time.
    std::deque<OverwriteAnswer> answers;
    QStringList asked;
    int commands = 0;
    OverwriteAnswer AskOverwrite(const OverwriteQuery& query) override {
        // Recorded before the script is consulted, so questions answered by the fallback No are
        // counted too.
        asked << QString::fromStdString(query.path);
        if (answers.empty()) return OverwriteAnswer::No;
        const OverwriteAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool Progress(const std::string&, const std::string&, std::uint64_t, std::uint64_t) override { return false; }
    void CommandEnded() override { ++commands; }
};

// Gives each test its own temporary folder, engine components and window. The order of the members
// matters: `actions` works on the objects declared above it, so it is built last and destroyed
// first. Tests change `window` and `files` between calls, and the actions see the new values.
class ArchiveActionsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TUnzipFile unzipFile;
    TZipFile zipFile;
    ListedFiles files;
    RecordingWindow window;
    ScriptedWindows engineWindows;
    archive::ArchiveActions actions{unzipFile, zipFile, {files, window, &window, window, window, &engineWindows}};

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        files.folder = dir.path();
        // The folder "out" is only named here, not created. Unzip makes it when it extracts
        // something, which lets tests check that nothing was extracted by its absence; the tests
        // that pack files create it themselves.
        window.target = dir.filePath("out");
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(ArchiveActionsTest, UnzipExtractsInListOrderWithOneCaptionPerArchive) {
    PythonZip(Path("a.zip"), {{"from-a.txt", "A"}, {"same.txt", "first"}});
    PythonZip(Path("b.zip"), {{"from-b.txt", "B"}, {"same.txt", "second"}});
    WriteFile(Path("readme.txt"), "not an archive");
    files.Show({"a.zip", "b.zip", "readme.txt"}, {"a.zip", "b.zip", "readme.txt"});
    // The blank and the tab are there to be trimmed: the target checked below is the bare path.
    window.target = " " + Path("out") + "\t";
    actions.Unzip();

    // The cue comes once for the command, while the hourglass and the disabling are repeated for
    // each archive. The closing three events come once at the end. readme.txt is selected but gets
    // no caption, since its name has no ".zip".
    EXPECT_EQ(window.events, QStringList({"cue", "hourglass", "disabled", "caption Bindlestow - Extracting a.zip",
                                          "hourglass", "disabled", "caption Bindlestow - Extracting b.zip",
                                          "caption Bindlestow", "default cursor", "enabled"}));
    EXPECT_EQ(ReadFile(Path("out/from-a.txt")), "A");
    EXPECT_EQ(ReadFile(Path("out/from-b.txt")), "B");
    EXPECT_EQ(ReadFile(Path("out/same.txt")), "second");  // b.zip came second and overwrote
    EXPECT_EQ(actions.Texts().TargetPath, Path("out").toStdString());  // trimmed, no "/" added
    // The component keeps the values of the last archive it worked on, so this also shows that
    // readme.txt was never handed to it.
    EXPECT_EQ(unzipFile.lpszZipFile.Text(), Path("b.zip").toStdString());
    EXPECT_EQ(unzipFile.lpszDestination.Text(), Path("out").toStdString());
    EXPECT_EQ(unzipFile.lpszFileSpec.Text(), "*.*");
}

TEST_F(ArchiveActionsTest, OverwritePolicyMapsOntoOptionsInFull) {
    using engine::OverwritePolicy;
    // Replace adds 0x04 and keeps the rest: 0x40 becomes 0x44. Ask clears all three low bits and
    // not just that one, which the row from 0x47 to 0x40 pins down. AsBefore leaves either
    // starting value as it was.
    const struct {
        OverwritePolicy policy;
        std::uint32_t before, after;
    } cases[] = {
        {OverwritePolicy::Replace, 0x40, 0x44},  {OverwritePolicy::Ask, 0x44, 0x40},
        {OverwritePolicy::AsBefore, 0x40, 0x40}, {OverwritePolicy::AsBefore, 0x44, 0x44},
        {OverwritePolicy::Ask, 0x47, 0x40},
    };
    files.Show({"a.zip"}, {});  // nothing selected: the options are still set first
    for (const auto& c : cases) {
        // The options outlast a call, so each row sets its own start value; otherwise it would
        // begin with the result of the row before.
        unzipFile.Options = c.before;
        window.overwrite = c.policy;
        window.events.clear();
        actions.Unzip();
        EXPECT_EQ(unzipFile.Options, c.after) << static_cast<int>(c.policy) << ' ' << c.before;
        // With nothing selected there is no cue, hourglass or disabling, yet the closing three
        // events still come, so the window ends in its normal state on this path too.
        EXPECT_EQ(window.events, QStringList({"error You must select a file to unzip.", "caption Bindlestow",
                                              "default cursor", "enabled"}));
    }
}

TEST_F(ArchiveActionsTest, ActionsOverNamesWithoutZipPlayTheCueAndDoNothingElse) {
    WriteFile(Path("readme.txt"), "text");
    files.Show({"readme.txt"}, {"readme.txt"});
    actions.Unzip();
    // Something is selected, so there is no error message and the cue plays; the name just gives
    // the loop nothing to extract.
    EXPECT_EQ(window.events, QStringList({"cue", "caption Bindlestow", "default cursor", "enabled"}));
    EXPECT_FALSE(QDir(Path("out")).exists());

    window.events.clear();
    actions.ZipPreviewIt();
    actions.PreviewZipFileContents();
    // A selection without archives totals 0 and says so, unlike an empty selection, which blanks
    // the label and shows a message.
    EXPECT_EQ(window.events, QStringList({"total 0 bytes free needed to uncompress", "clear"}));
}

TEST_F(ArchiveActionsTest, OverwriteOffAsksTheEngineWindowsAndKeepsTheFileOnNo) {
    PythonZip(Path("a.zip"), {{"f.txt", "new"}, {"g.txt", "new"}});
    WriteFile(Path("out/f.txt"), "old");
    files.Show({"a.zip"}, {"a.zip"});

    window.overwrite = engine::OverwritePolicy::Ask;
    actions.Unzip();
    // The script is empty, so the answer is No. Only f.txt is asked about, because g.txt is not
    // yet in the target and is written without a question.
    EXPECT_EQ(engineWindows.asked, QStringList({Path("out/f.txt")}));
    EXPECT_EQ(ReadFile(Path("out/f.txt")), "old");
    EXPECT_EQ(ReadFile(Path("out/g.txt")), "new");
    EXPECT_TRUE(window.reports.empty());  // a No is no failure

    window.overwrite = engine::OverwritePolicy::Replace;
    actions.Unzip();
    // `asked` was not cleared after the first run, so a size still at 1 means that the second run
    // asked nothing.
    EXPECT_EQ(engineWindows.asked.size(), 1);  // the overwrite flag replaces without asking
    EXPECT_EQ(ReadFile(Path("out/f.txt")), "new");
    // The engine windows hear of the end once per Unzip call, whether or not a question was asked.
    EXPECT_EQ(engineWindows.commands, 2);
}

// "to All" holds for every archive of the command and is forgotten with it.
TEST_F(ArchiveActionsTest, ToAllAnswersHoldAcrossTheArchivesOfOneCommandOnly) {
    PythonZip(Path("a.zip"), {{"a1", "new"}, {"a2", "new"}});
    PythonZip(Path("b.zip"), {{"b1", "new"}});
    files.Show({"a.zip", "b.zip"}, {"a.zip", "b.zip"});
    window.overwrite = engine::OverwritePolicy::Ask;
    window.playSound = false;
    // Each row gives the script, the number of questions it should lead to and the final content
    // of the three files. In the second row No answers a1 and NoToAll answers a2, which also
    // settles b1 in the next archive: two questions, three old files.
    const struct {
        std::deque<OverwriteAnswer> answers;
        int asked;
        QByteArray a1, a2, b1;
    } cases[] = {
        {{OverwriteAnswer::YesToAll}, 1, "new", "new", "new"},
        {{OverwriteAnswer::No, OverwriteAnswer::NoToAll}, 2, "old", "old", "old"},
        {{OverwriteAnswer::Yes, OverwriteAnswer::No, OverwriteAnswer::Yes}, 3, "new", "old", "new"},
        // Cancel ends the command: nothing more is written, b.zip is not reached.
        {{OverwriteAnswer::Cancel}, 1, "old", "old", "old"},
    };
    // All rows share one `actions` object. Had the YesToAll of the first row been remembered, the
    // second would ask nothing and its count of 2 would fail.
    for (const auto& c : cases) {
        // Puts all three files back, so every member meets an existing file and has to be decided
        // again.
        for (const char* name : {"a1", "a2", "b1"}) WriteFile(Path(QString("out/") + name), "old");
        engineWindows.asked.clear();
        engineWindows.answers = c.answers;
        actions.Unzip();
        EXPECT_EQ(engineWindows.asked.size(), c.asked);
        EXPECT_EQ(ReadFile(Path("out/a1")), c.a1);
        EXPECT_EQ(ReadFile(Path("out/a2")), c.a2);
        EXPECT_EQ(ReadFile(Path("out/b1")), c.b1);
    }
}

TEST_F(ArchiveActionsTest, UnreadableArchiveAmongReadableOnesIsReportedAtTheEndOnly) {
    PythonZip(Path("a.zip"), {{"a.txt", "A"}});
    WriteFile(Path("broken.zip"), "this is no zip archive");
    // c.zip holds one good member and two that climb out of the target. "d/../../up2.txt" goes
    // down one folder and up two, so it ends beside "out" although it does not start with "..".
    PythonZip(Path("c.zip"), {{"c.txt", "C"}, {"../up.txt", "U"}, {"d/../../up2.txt", "U"}});
    files.Show({"a.zip", "broken.zip", "c.zip"}, {"a.zip", "broken.zip", "c.zip"});
    window.playSound = false;
    actions.Unzip();
    // One caption for each of the three archives, the broken one included, and the closing one.
    // The failure does not stop the loop.
    EXPECT_EQ(window.Captions().size(), 4);
    EXPECT_TRUE(window.events.filter("error").isEmpty());
    EXPECT_EQ(ReadFile(Path("out/a.txt")), "A");
    EXPECT_EQ(ReadFile(Path("out/c.txt")), "C");
    // The whole command gives a single report, not one for each archive that failed.
    ASSERT_EQ(window.reports.size(), 1u);
    const engine::CommandReport& report = window.reports.front();
    EXPECT_EQ(report.kind, engine::CommandKind::Unzip);
    // c.zip counts as a problem because of its refused members even though c.txt was extracted,
    // hence 2 of 3 below.
    EXPECT_TRUE(report.Failed());
    EXPECT_FALSE(report.cancelled);
    // The heading names the command; one line per failed archive; the members refused
    // as unsafe named and counted, with why.
    EXPECT_EQ(report.Heading(), "Unzip: 2 of 3 archives had problems");
    const std::vector<engine::ReportLine> lines = report.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name + ": " + lines[0].text, "broken.zip: not a zip archive");
    EXPECT_EQ(lines[0].path, Path("broken.zip").toStdString());
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(lines[1].text.starts_with("2 members refused as unsafe (../up.txt, d/../../up2.txt): "))
        << lines[1].text;
    EXPECT_EQ(lines[1].name, "c.zip");
    // This is where "../up.txt" would land when resolved from "out".
    EXPECT_FALSE(QFile::exists(Path("up.txt")));
}

TEST(CommandReport, HeadingNamesTheCommandAndCountsWhatHadProblems) {
    using engine::CommandKind;
    // Fills only the archive, the input file and the code, which are what the heading cases vary;
    // the member and the reason stay empty.
    const auto failure = [](const char* archive, const char* input, int code) {
        return engine::NoticeRecord{archive, input, {}, code, 0, {}};
    };
    // Unzip counts distinct archives: y.zip fails twice but counts once, giving 2 of 5. Zip counts
    // distinct input files, so two files bound for the same a.zip count as 2. The noun follows the
    // number worked on ("1 of 1 file"), and a record with code 0 is not counted as a problem.
    const struct {
        CommandKind kind;
        int worked;
        bool cancelled;
        std::vector<engine::NoticeRecord> failures;
        const char* heading;
    } cases[] = {
        {CommandKind::Unzip, 5, false,
         {failure("/a/x.zip", "", 11), failure("/a/y.zip", "", 17), failure("/a/y.zip", "", 16)},
         "Unzip: 2 of 5 archives had problems"},
        {CommandKind::Zip, 1, false, {failure("/o/n.zip", "/a/n.txt", 16)}, "Zip: 1 of 1 file had problems"},
        // Two files into one archive: each file counts.
        {CommandKind::Zip, 3, false, {failure("/o/a.zip", "/a/a.txt", 21), failure("/o/a.zip", "/a/a.doc", 21)},
         "Zip: 2 of 3 files had problems"},
        {CommandKind::Unzip, 2, true, {failure("/a/x.zip", "", 11)},
         "Unzip: 1 of 2 archives had problems, then it was cancelled"},
        {CommandKind::Unzip, 3, false, {failure("/a/x.zip", "", 0)}, "Unzip: 0 of 3 archives had problems"},
    };
    for (const auto& c : cases) {
        engine::CommandReport report;
        report.kind = c.kind;
        report.worked = c.worked;
        report.cancelled = c.cancelled;
        report.failures = c.failures;
        EXPECT_EQ(report.Heading(), c.heading);
    }
}

TEST(CommandReport, RefusedMembersAreNamedUpToTheLimitThenCounted) {
    engine::CommandReport report;
    // One member checks the singular wording; two above the limit checks the cut, where "and 2
    // more" is exactly that excess.
    for (int count : {1, engine::CommandReport::kNamedRefusals + 2}) {
        report.failures.clear();
        std::string names;
        for (int i = 0; i < count; ++i) {
            const std::string member = "../m" + std::to_string(i);
            // The records share archive, code and reason and differ only in the member, so they
            // are expected to fold into a single line.
            report.failures.push_back(engine::NoticeRecord{"/a/c.zip", "", member, 18, 0, "leaves the destination"});
            // Builds the expected list as the report should: the first names up to the limit, with
            // a comma before each but the first.
            if (i < engine::CommandReport::kNamedRefusals) names += (i ? ", " : "") + member;
        }
        const std::vector<engine::ReportLine> lines = report.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, count == 1 ? "1 member refused as unsafe (../m0): leaves the destination"
                                            : std::to_string(count) + " members refused as unsafe (" + names +
                                                  " and 2 more): leaves the destination");
    }
}

TEST_F(ArchiveActionsTest, FailingSoundCueStopsBeforeTheFirstItemWithTheWindowAsBefore) {
    PythonZip(Path("a.zip"), {{"a.txt", "A"}});
    files.Show({"a.zip"}, {"a.zip"});
    window.soundFails = true;
    // Starts from 0x44 so that the change made for Ask is visible: 0x40 afterwards proves that the
    // options were set although the command then failed.
    unzipFile.Options = 0x44;
    window.overwrite = engine::OverwritePolicy::Ask;
    EXPECT_THROW(actions.Unzip(), std::runtime_error);
    EXPECT_EQ(unzipFile.Options, 0x40u);  // set before the cue
    // The exception leaves the action with no event at all: the window was not yet disabled or
    // given the hourglass, so there is nothing to restore.
    EXPECT_TRUE(window.events.isEmpty());
    EXPECT_FALSE(QDir(Path("out")).exists());

    // Zip plays the same cue before its first file, so it must stop in the same way and create no
    // archive.
    EXPECT_THROW(actions.Zip(), std::runtime_error);
    EXPECT_TRUE(window.events.isEmpty());
    EXPECT_FALSE(QFile::exists(Path("out/a.zip")));
}

TEST_F(ArchiveActionsTest, ZipPacksEachFileIntoItsOwnArchiveNamedBeforeTheLastDot) {
    QDir().mkpath(Path("out"));
    WriteFile(Path("a.txt"), QByteArray(5000, 'a'));
    WriteFile(Path("a.doc"), "document");
    // The quotation marks in the name test the item list, in which paths are put between quotation
    // marks themselves.
    WriteFile(Path("my \"odd\" name.txt"), "quoted");
    // An archive is packed like any other file: it becomes the single member of out/x.zip. Source
    // and result share a name but lie in different folders.
    PythonZip(Path("x.zip"), {{"inner.txt", "inner"}});
    WriteFile(Path("unselected.txt"), "left alone");
    // Four files are chosen but only three archives result, since a.doc and a.txt both lead to
    // a.zip and the second is added to what the first created.
    files.Show({"a.doc", "a.txt", "my \"odd\" name.txt", "unselected.txt", "x.zip"},
               {"a.doc", "a.txt", "my \"odd\" name.txt", "x.zip"});
    actions.Zip();

    // The plural caption is set again for each of the four files, also for the two that share an
    // archive.
    EXPECT_EQ(window.Captions(), QStringList({"caption Bindlestow - Creating Zip Files..",
                                              "caption Bindlestow - Creating Zip Files..",
                                              "caption Bindlestow - Creating Zip Files..",
                                              "caption Bindlestow - Creating Zip Files..", "caption Bindlestow"}));
    const struct {
        const char* archive;
        QStringList members;
    } expected[] = {
        {"out/a.zip", {"a.doc", "a.txt"}},
        {"out/my \"odd\" name.zip", {"my \"odd\" name.txt"}},
        {"out/x.zip", {"x.zip"}},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(UnzipTestPasses(Path(e.archive))) << e.archive;
        QStringList names = MemberNames(Path(e.archive));
        // The order inside the archive is not what is tested, so the names are sorted to match the
        // expected lists.
        names.sort();
        EXPECT_EQ(names, e.members) << e.archive;
    }
    // Three archives and nothing else: unselected.txt produced none, and no working file was left
    // behind.
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), 3);
    // The list holds one quoted path at a time; what remains is the last file, so the files were
    // handed over one by one.
    EXPECT_EQ(zipFile.lpszItemList.Text(), "\"" + Path("x.zip").toStdString() + "\"");
}

TEST_F(ArchiveActionsTest, ZipOfOneFileHasTheSingularCaptionAndEmptySelectionTheError) {
    QDir().mkpath(Path("out"));
    WriteFile(Path("report.txt"), "r");
    files.Show({"report.txt"}, {"report.txt"});
    window.playSound = false;
    actions.Zip();
    // The same steps as for several files, but the caption says "File"; no cue, as the sound is
    // switched off.
    EXPECT_EQ(window.events, QStringList({"hourglass", "disabled", "caption Bindlestow - Creating Zip File..",
                                          "caption Bindlestow", "default cursor", "enabled"}));
    EXPECT_TRUE(UnzipTestPasses(Path("out/report.zip")));

    window.events.clear();
    files.Show({"report.txt"}, {});
    actions.Zip();
    EXPECT_EQ(window.events, QStringList({"error You must select a file to zip.", "caption Bindlestow",
                                          "default cursor", "enabled"}));
}

TEST_F(ArchiveActionsTest, ListingFollowsTheArchivesInListOrderIndexesRestartingAtOne) {
    PythonZip(Path("a.zip"), {{"1.txt", "one"}, {"2.txt", "two"}, {"3.txt", "three"}});
    PythonZip(Path("b.zip"), {{"4.txt", "four"}, {"5.txt", QByteArray(1000, '5')}});
    // The listing accepts ".zip" anywhere in the name, so this file is read as an archive although
    // it ends in ".txt".
    PythonZip(Path("notes.zip.txt"), {{"note", "n"}});
    // Its name passes the same check but its content cannot be read; it must add no rows, nothing
    // to the total and no message.
    WriteFile(Path("garbage.zip.txt"), "garbage");
    files.Show({"a.zip", "b.zip", "garbage.zip.txt", "notes.zip.txt"},
               {"a.zip", "b.zip", "garbage.zip.txt", "notes.zip.txt"});
    actions.ZipPreviewIt();
    actions.PreviewZipFileContents();

    // The index restarts with each archive: 1 to 3 for a.zip, 1 and 2 for b.zip, 1 for
    // notes.zip.txt.
    EXPECT_EQ(window.Column(0), QStringList({"1", "2", "3", "1", "2", "1"}));
    EXPECT_EQ(window.Column(8), QStringList({"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "note"}));
    EXPECT_EQ(window.Column(4), QStringList({"3", "3", "5", "4", "1000", "1"}));
    // 3 + 3 + 5 + 4 + 1000 + 1 = 1016, written with a thousands separator. The sizes are the
    // uncompressed ones also shown in column 4.
    EXPECT_EQ(window.events.first(), "total 1,016 bytes free needed to uncompress");
    // The hourglass for each archive, the default cursor after each; no message.
    EXPECT_EQ(window.events.filter("hourglass").size(), 4);
    EXPECT_EQ(window.events.filter("default cursor").size(), 4);
    // The list is emptied once for the whole selection; clearing for each archive would leave only
    // the last one's rows.
    EXPECT_EQ(window.events.filter("clear").size(), 1);
    EXPECT_TRUE(window.events.filter("information").isEmpty());
}

TEST_F(ArchiveActionsTest, NothingSelectedEmptiesLabelAndListThenTellsTotalFirst) {
    // An old row, so that the empty list checked below is the work of the clear and not merely the
    // initial state.
    window.rows.push_back({});
    files.Show({"a.zip"}, {});
    actions.ZipPreviewIt();
    actions.PreviewZipFileContents();
    // Either action blanks both the label and the list before its message, so the same pair comes
    // twice and only the messages differ. "total " followed by nothing stands for an empty label.
    EXPECT_EQ(window.events, QStringList({"total ", "clear", "information You must select at least one file to total.",
                                          "total ", "clear",
                                          "information You must select at least one file to preview."}));
    EXPECT_TRUE(window.rows.empty());

    window.events.clear();
    // With both switches off the actions return without touching anything: no clearing and no
    // message, even though nothing is selected.
    window.preview = window.total = false;
    actions.ZipPreviewIt();
    actions.PreviewZipFileContents();
    EXPECT_TRUE(window.events.isEmpty());
}

TEST_F(ArchiveActionsTest, SwitchedOffListingKeepsTheLabelAndTheTotalKeepsTheList) {
    PythonZip(Path("a.zip"), {{"x", "x"}});
    files.Show({"a.zip"}, {"a.zip"});
    actions.PreviewZipFileContents();
    ASSERT_EQ(window.rows.size(), 1u);
    window.events.clear();
    actions.TotalSwitchedOff();
    // Switching the total off blanks only its label; the row listed before must survive.
    EXPECT_EQ(window.events, QStringList({"total "}));
    EXPECT_EQ(window.rows.size(), 1u);
    actions.PreviewSwitchedOff();
    // The first entry is still the one from the step above, so switching the listing off added
    // just the clear and left the label alone.
    EXPECT_EQ(window.events, QStringList({"total ", "clear"}));
    EXPECT_TRUE(window.rows.empty());
}

TEST_F(ArchiveActionsTest, SeventyThousandMembersListWithoutIndexWrapAndInBatches) {
    // The sizes run through 0 to 6 over and over: 70000 members make 10000 rounds of 21 bytes,
    // which gives the 210,000 checked at the end.
    ManyMemberZip(Path("many.zip"), 70000);
    files.Show({"many.zip"}, {"many.zip"});
    actions.ZipPreviewIt();
    actions.PreviewZipFileContents();
    ASSERT_EQ(window.rows.size(), 70000u);
    // Rows are counted from 0 and shown from 1. This row and the next lie just past the largest
    // signed and unsigned 16-bit values, 32767 and 65535, where a narrower counter would wrap.
    EXPECT_EQ(window.rows[32767][0], "32768");
    EXPECT_EQ(window.rows[65535][0], "65536");
    EXPECT_EQ(window.rows.back()[0], "70000");
    EXPECT_EQ(window.rows.back()[8], "m069999");
    // 70000 rows in batches of 1000 make exactly 70 deliveries, with no partly filled one at the
    // end.
    EXPECT_EQ(window.batches, 70);
    // sum of i % 7 for i < 70000
    EXPECT_EQ(window.events.first(), "total 210,000 bytes free needed to uncompress");
}

TEST_F(ArchiveActionsTest, FailedCountLeavesTheEarlierMemberCountAndAddsNoRows) {
    PythonZip(Path("two.zip"), {{"a", "a"}, {"b", "b"}});
    WriteFile(Path("zz-broken.zip"), "PK not really");
    // The broken archive has to come second: the count of 2 must already be there for its failure
    // to leave it standing.
    files.Show({"two.zip", "zz-broken.zip"}, {"two.zip", "zz-broken.zip"});
    actions.PreviewZipFileContents();
    EXPECT_EQ(unzipFile.MemberCount, 2);  // the broken archive's count failed
    // The earlier count is still in place after the failure, so using it for the broken archive
    // would list members a second time; just the two real rows may appear.
    EXPECT_EQ(window.Column(8), QStringList({"a", "b"}));
}

}  // namespace

int main(int argc, char** argv) {
    // Built before the tests and alive until they end, so Qt code run by them finds an application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
