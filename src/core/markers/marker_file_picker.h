#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tc::markers {

// The file dialogs of marker export and import. The app's implementation
// (in the UI layer) shows the desktop's dialog, or the toolkit's own where
// the desktop has none; tests answer from a script (tests/support).
// Both answer once, from the event loop, with a local path or none when the
// user cancelled, and not at all when `context` has gone.
class MarkerFilePicker {
public:
    using Callback = std::function<void(std::optional<QString> path)>;

    MarkerFilePicker() = default;
    MarkerFilePicker(const MarkerFilePicker&) = delete;
    MarkerFilePicker& operator=(const MarkerFilePicker&) = delete;
    virtual ~MarkerFilePicker() = default;

    // Where to save a file: `suggestedName` ("Take 1.txt") is offered in the
    // folder of the last answer; `nameFilter` is one filter such as
    // "Label files (*.txt)".
    virtual void pickSaveFile(const QString& title,
                              const QString& suggestedName,
                              const QString& nameFilter,
                              QObject* context,
                              Callback callback) = 0;

    // One existing file to read, of the kinds `nameFilter` lists.
    virtual void pickOpenFile(const QString& title,
                              const QString& nameFilter,
                              QObject* context,
                              Callback callback) = 0;
};

} // namespace tc::markers
