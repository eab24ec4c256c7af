#pragma once

#include "core/markers/marker_point.h"
#include "core/schema/structs/uploaded_file_struct.h"
#include "core/storage/upload_origin.h"
#include "core/values/document_reference.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tc::ui {

// The offer an upload card makes when the WAV file it uploaded holds cue
// points: "Add the file's 12 markers?". Once the upload has become a track,
// the local file's cue points (with their labels and notes) are read; a file
// with none offers nothing, one whose markers cannot be read says why. "Add"
// writes them all to the new track in one batch, as ordinary markers with
// their notes; "Not now" puts the offer away.
//
// Offers are kept by the upload's storage path (unique to each upload); the
// cards ask by their batch index, which the upload view turns into that
// path (setKeyOf).
class UploadMarkerOffers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the upload view models")
    // Changes with every change of any offer (the cards' bindings follow it).
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    enum State { None, Offered, Adding, Added, Failed, Unreadable };
    Q_ENUM(State)

    explicit UploadMarkerOffers(QObject* parent = nullptr);

    // "Add the file's 12 markers?" ("Add the file's 1 marker?").
    static QString offerText(int count);

    void setKeyOf(std::function<QString(int batchIndex)> keyOf) { m_keyOf = std::move(keyOf); }
    int revision() const { return m_revision; }

    // The upload `record` has become a track in the origin's playlist.
    void trackCreated(const UploadedFileStruct& record, const UploadOrigin& origin);

    Q_INVOKABLE int stateAt(int batchIndex) const;
    Q_INVOKABLE int countAt(int batchIndex) const;
    // The offer's question, or how it ended.
    Q_INVOKABLE QString textAt(int batchIndex) const;
    Q_INVOKABLE void accept(int batchIndex);
    Q_INVOKABLE void dismiss(int batchIndex);

signals:
    void changed();

private:
    struct Offer {
        State state = None;
        std::optional<DocumentReference> track;
        std::optional<DocumentReference> user;
        markers::ReadMarkers markers;
        double lengthSeconds = 0;
        QString text;
    };
    const Offer* offerAt(int batchIndex) const;
    void put(const QString& key, Offer offer);

    std::function<QString(int)> m_keyOf;
    QHash<QString, Offer> m_offers;
    int m_revision = 0;
};

} // namespace tc::ui
