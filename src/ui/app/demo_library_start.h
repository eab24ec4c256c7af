#pragma once

#include "core/values/error.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace tc::ui {

// Loads the demo library (core/demo) for the signed-in user through the
// app's document store and object storage, then selects its first playlist.
// A failure (nobody signed in, no storage, a refused upload or commit) is
// shown in the snack bar in the error colour and passed to `done`, which is
// called once on the context's thread unless the context goes first.
void loadDemoLibraryForSignedInUser(QObject* context,
                                    std::function<void(Status)> done,
                                    std::function<void(double)> progress = {});

// Whether the command line (program name first) asks for the demo library:
// "--demo" anywhere but as the folder that follows "--data-dir".
bool demoLibraryRequested(const QStringList& arguments);

// For `tunecrate --demo`: from now on, the first time in this run that each
// user is signed in (at start-up or later), loads the demo library for them
// as loadDemoLibraryForSignedInUser does; a user who already has it gets
// their demo playlist selected and nothing written. Lives as long as `parent`.
void loadDemoLibraryOnSignIn(QObject* parent);

} // namespace tc::ui
