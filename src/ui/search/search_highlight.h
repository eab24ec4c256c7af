#pragma once

#include "core/app/lk_app_state.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace tc::ui {

// The highlight one opened search hit set: the document ids it wrote into
// the app state ("" for the kinds it did not touch).
struct SearchHitHighlight {
    QString setId;
    QString playlistId;
    QString trackId;
};

// Ends the highlight of one opened hit `delay` after the call (3 s in the
// app): each of HighlightedSetDocID, HighlightedPlaylistDocID and
// HighlightedTrackDocID is set to "" only if it still holds the id `own`
// gave it, so a later hit's highlight is left to that hit's own clear; a
// cleared track also resets HighlightedTrackPositionY to -1. Then the
// state's update() notifies its watchers. Returns at once; the wait ends
// silently if the state goes first.
void clearOwnHighlightLater(LKAppState& state,
                            SearchHitHighlight own,
                            std::chrono::milliseconds delay = std::chrono::seconds(3));

// clearOwnHighlightLater for QML on the app's state:
// `SearchHighlight.clearLater({setId: "s1"})`.
class SearchHighlight : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `own` holds setId, playlistId and/or trackId.
    Q_INVOKABLE static void clearLater(const QVariantMap& own);
};

} // namespace tc::ui
