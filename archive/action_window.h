#pragma once
// What the archive actions see of the main window: a few narrow interfaces, so that
// the window, bindlestow-cli and the tests run the very same action code.
// Every call is made on the thread that runs the action (the window's own thread).
#include <QString>

#include <cstdint>
#include <string>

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

// The main window as the actions drive it.
class ActionWindow {
public:
    virtual ~ActionWindow() = default;

    // The target folder box's text, untrimmed.
    virtual QString TargetText() const = 0;

    // The busy state's parts: the window caption, the screen-wide cursor (hourglass
    // or default) and the window's enabled state.
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetHourglass(bool hourglass) = 0;
    virtual void SetWindowEnabled(bool enabled) = 0;

    // The modal message boxes with one OK button; they return when closed.
    virtual void ShowError(const QString& message) = 0;
    virtual void ShowInformation(const QString& message) = 0;

    // The sound cue: whether "Play Sound" is checked, and playing it (throws a
    // std::exception with the media service's text when the file cannot be opened).
    virtual bool PlaySoundChecked() const = 0;
    virtual void PlaySoundCue() = 0;

    // Reads "Overwrite OK" from the settings store (default "true"), trims it,
    // keeps it as the window's last-read overwrite text and returns it. A failure
    // of the store is thrown as a std::exception.
    virtual QString ReadOverwriteValue() = 0;

    // The check marks of "View Zip File Contents" and "View Total Unzipped Size Amount".
    virtual bool PreviewChecked() const = 0;
    virtual bool TotalChecked() const = 0;

    // The total label.
    virtual void SetTotalText(const QString& text) = 0;

    // The member list.
    virtual MemberSink& Members() = 0;

    // Told of every engine action that failed, with the archive and the engine's
    // error number. The actions themselves report nothing; the window ignores it,
    // the cli prints it and sets its exit code.
    virtual void EngineActionFailed(const std::string& archivePath, int errorCode) {
        (void)archivePath;
        (void)errorCode;
    }
};

}  // namespace archive
