#pragma once

#include "core/markers/marker_file_picker.h"

#include <QPointer>

namespace tc {
class PreferencesStore;
}

namespace tc::ui {

// The app's marker file dialogs: the Qt Quick FileDialog ("save file" or
// "open file" mode) over the window the user works in, modal to it: the
// desktop's own dialog where the platform offers one, else the toolkit's.
// One file at a time, so the toolkit's dialog serves (the upload dialog
// avoids it only for choosing several files). Both open in the folder of the
// last answer (kept in the preferences as "lk_LastMarkerFolder", so it holds
// across restarts; the documents folder at first). Without a window they
// answer none at once.
class SystemMarkerFilePicker final : public markers::MarkerFilePicker {
public:
    // `preferences` keeps the last folder; when null, the app state's.
    explicit SystemMarkerFilePicker(PreferencesStore* preferences = nullptr);

    void pickSaveFile(const QString& title,
                      const QString& suggestedName,
                      const QString& nameFilter,
                      QObject* context,
                      Callback callback) override;
    void pickOpenFile(const QString& title,
                      const QString& nameFilter,
                      QObject* context,
                      Callback callback) override;

    // The dialog while it is open (for tests); null otherwise.
    QObject* openDialog() const { return m_dialog; }
    // The folder the next dialog opens in.
    QString startFolder() const;

private:
    void open(bool save,
              const QString& title,
              const QString& suggestedName,
              const QString& nameFilter,
              QObject* context,
              Callback callback);
    PreferencesStore* preferences() const;

    PreferencesStore* m_preferences;
    QPointer<QObject> m_dialog;
};

} // namespace tc::ui
