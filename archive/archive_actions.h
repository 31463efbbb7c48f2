#pragma once
// The archive actions over the selected files of the file list: unzip, zip, the
// member listing and the total unpacked size, on the two engine components.
//
// One ArchiveActions exists beside the window (or the cli) for the whole program:
// it keeps the engine's texts and path buffers between actions, as the window
// does. It owns nothing else: the components and the parts handed in are the
// caller's and must outlive it. Each action is one command of an engine session
// (engine_session.h); every action blocks until the engine is done. Failures of
// the window's own parts (the settings store, the sound cue) are thrown out of the
// action as std::exception, for the window's error report.
#include <QString>

#include <string>

#include "action_window.h"
#include "frame_rules.h"
#include "member_format.h"
#include "unzip_file.h"
#include "zip_file.h"

namespace archive {

inline const QString kWindowCaption = QStringLiteral("Bindlestow");

using ActionTexts = engine::EngineTexts;

// What a listing reads: the central directory only, or also the members an
// extraction recovers from their local headers when the directory is lost.
enum class Listing { Directory, Recovered };

class ArchiveActions {
public:
    ArchiveActions(TUnzipFile& unzipFile, TZipFile& zipFile, ActionParts parts);

    // Unzip: every selected name that passes the ".ZIP" name test is extracted into
    // the target folder, with the overwrite option read from the settings first.
    void Unzip();
    // Zip: every selected file goes into an archive of its own in the target folder,
    // named after the file up to its last dot, with ".zip".
    //
    // Both are one command: a Cancel in the engine's progress window ends it (the
    // walk goes on, no further archive reaches the engine), and once the window is
    // out of its busy state the reporter is told what failed or that it was cancelled.
    void Zip();
    // Test: every member of each selected name that passes the ".ZIP" name test is
    // read through its decoder and checked, and nothing is written. One command,
    // walked as the unzip walks (busy state, caption, progress window and Cancel,
    // password question); the reporter is told the result at its end, success
    // included, since the result is the point.
    void Test();
    // The member listing (when "View Zip File Contents" is checked): the archive's
    // central directory, or (for the cli) what an extraction would recover from
    // an archive whose directory is lost.
    void PreviewZipFileContents(Listing listing = Listing::Directory);
    // The total unpacked size (when "View Total Unzipped Size Amount" is checked).
    void ZipPreviewIt();

    // The off actions of the two switch commands (their on actions run the routine
    // above): the listing's empties the member list and leaves the total label; the
    // total's empties the total label and leaves the member list.
    void PreviewSwitchedOff();
    void TotalSwitchedOff();

    const ActionTexts& Texts() const { return m_engine.texts; }

    // The most engine calls the total makes for one archive: the most members a
    // count can report. The engine ends every walk long before with a non-zero
    // error; this only keeps a faulty engine from looping for ever.
    static constexpr long long kTotalCallBound = 0x7FFFFFFFLL;

private:
    template <typename Step>
    void Walk(Step step);
    void EnterBusy();
    void LeaveBusy();
    void PlayCue();
    // The target folder as the unzip and the zip use it.
    QString TargetFolder() const;

    engine::EngineComponents m_engine;
    ActionParts m_parts;
    const FileSelection& m_files;
};

}  // namespace archive
