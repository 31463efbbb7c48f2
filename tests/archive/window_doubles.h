#pragma once
// What the archive actions see of the main window and the file list, for the tests
// that run the actions with the engine's own windows: a real widget that the busy
// state disables, and a fixed list of selected archives.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>
#include <vector>

#include "action_window.h"

// The main window as the actions see it: a real widget that the busy state disables.
struct DisablingWindow : archive::ActionInputs, archive::BusyIndicator, archive::Reporter, archive::ActionOutputs {
    QWidget& widget;
    QString target;
    engine::OverwritePolicy overwrite = engine::OverwritePolicy::Replace;
    std::vector<engine::CommandReport> reports;
    explicit DisablingWindow(QWidget& w) : widget(w) {}

    QString TargetText() const override { return target; }
    engine::OverwritePolicy Overwrite() override { return overwrite; }
    bool PlaySoundChecked() const override { return false; }
    bool PreviewChecked() const override { return false; }
    bool TotalChecked() const override { return false; }
    void SetCaption(const QString& caption) override { widget.setWindowTitle(caption); }
    void SetHourglass(bool) override {}
    void SetWindowEnabled(bool enabled) override { widget.setEnabled(enabled); }
    void PlaySoundCue() override {}
    void ShowError(const QString&) override {}
    void ShowInformation(const QString&) override {}
    void CommandEnded(const engine::CommandReport& report) override { reports.push_back(report); }
    archive::MemberSink& Members() override { throw std::logic_error("no listing here"); }
    void SetTotalText(const QString&) override {}
};

struct ListedArchives : archive::FileSelection {
    QStringList names;
    QString folder;
    int ItemCount() const override { return static_cast<int>(names.size()); }
    QString ItemText(int i) const override { return names.at(i); }
    bool IsSelected(int) const override { return true; }
    int SelectedCount() const override { return ItemCount(); }
    QString FolderOf(int) const override { return folder; }
};
