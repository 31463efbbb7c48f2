#pragma once
// What the archive actions see of the program around them: a few narrow interfaces,
// so that the window, bindlestow-cli and the tests run the very same action code.
//   FileSelection   the file list (names, selection, folders)
//   ActionInputs    what the user chose: the target, the overwrite policy, the switches
//   BusyIndicator   the window's signs that an action runs (the cli has none)
//   Reporter        the message boxes and the report at the end of a command
//   ActionOutputs   where the listing and the total go
// Every call is made on the thread that runs the action (the window's own thread).
#include <QString>

#include <cstdint>

#include "engine_session.h"
#include "member_info.h"

namespace archive {

// The file list: its names and its selection, read by the selection walk.
class FileSelection {
public:
    virtual ~FileSelection() = default;
    virtual int ItemCount() const = 0;
    // The item's name exactly as the list shows it (not trimmed).
    virtual QString ItemText(int index) const = 0;
    virtual bool IsSelected(int index) const = 0;
    virtual int SelectedCount() const = 0;
    // The folder that the item's name is joined to. The window answers its
    // CurrentFolder (the file list's folder at the last click, exactly) for every
    // item; the cli answers each argument's own folder.
    virtual QString FolderOf(int index) const = 0;
};

// What the user chose, read when an action needs it.
class ActionInputs {
public:
    virtual ~ActionInputs() = default;
    // The target folder box's text, untrimmed.
    virtual QString TargetText() const = 0;
    // Whether the actions trim the target text before they use it: the window's box is
    // trimmed as every folder text of the window is; the cli's argument names a real
    // folder, whose name may begin or end with blanks, and is used as given.
    virtual bool TrimTarget() const { return true; }
    // How the unzip treats existing files. The window reads "Overwrite OK" from the
    // settings store at each call (a failure of the store is thrown as a
    // std::exception); the cli answers its command line.
    virtual engine::OverwritePolicy Overwrite() = 0;
    // The check marks of "Play Sound", "View Zip File Contents" and "View Total
    // Unzipped Size Amount".
    virtual bool PlaySoundChecked() const = 0;
    virtual bool PreviewChecked() const = 0;
    virtual bool TotalChecked() const = 0;
};

// The window's signs that an unzip or zip runs: the caption, the screen-wide cursor
// (hourglass or default), the window's enabled state, and the sound cue that an
// action starts (throws a std::exception with the media service's text when the
// file cannot be opened).
class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetHourglass(bool hourglass) = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;
    virtual void PlaySoundCue() = 0;
};

// Tells the user: the modal message boxes with one OK button (they return when
// closed), and what the engine reported at the end of a command.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void ShowError(const QString& message) = 0;
    virtual void ShowInformation(const QString& message) = 0;
    // Called at the end of every command that reached the engine, with everything
    // that failed. The window shows the engine's report window for an unzip or zip
    // in which something failed and that the user did not cancel; the cli prints
    // every line.
    virtual void CommandEnded(const engine::CommandReport& report) = 0;
};

// Where the listing puts the members it reads. Clear() empties the member list
// (as "Clear All Contents" does); Add() appends one member row; Flush() is called
// when the rows added so far should be shown (after each archive).
class MemberSink {
public:
    virtual ~MemberSink() = default;
    virtual void Clear() = 0;
    // A hint before an archive's members: about `members` rows will follow.
    virtual void Reserve(std::int64_t members) { (void)members; }
    virtual void Add(const TMemberInfo& member) = 0;
    virtual void Flush() = 0;
};

// The listing's and the total's output: the member list and the total label.
class ActionOutputs {
public:
    virtual ~ActionOutputs() = default;
    virtual MemberSink& Members() = 0;
    virtual void SetTotalText(const QString& text) = 0;
};

// Everything an ArchiveActions is handed; none of it is owned.
struct ActionParts {
    const FileSelection& files;
    ActionInputs& inputs;
    BusyIndicator* busy;                       // null: no caption, cursor, window or cue
    Reporter& reporter;
    ActionOutputs& outputs;
    engine::CommandWindows* engineWindows;     // null: no questions (existing files kept), no progress
};

}  // namespace archive
