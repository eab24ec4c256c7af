#pragma once

#include "core/schema/structs/uploaded_file_struct.h"
#include "core/values/error.h"
#include "core/values/timestamp.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tc::ui {

// What the duplicate check found for one card (see UploadCardList's roles).
struct UploadCardDuplicate {
    QString text;
    int question = -1;
    bool asks = false;
    int count = 0;
    bool skipped = false;

    friend bool operator==(const UploadCardDuplicate&, const UploadCardDuplicate&) = default;
};

// The cards of an upload view: one row per upload record, the latest upload
// first (sortUploadingFilesDescByUploadStartedAt of the records, which keep
// start order in the batch). A row stands for the record at `batchIndex`.
//
// Roles:
//   batchIndex  the record's index in the batch's list
//   fileName    the name of its local file, "N/A" when that is empty
//   progress    uploadProgress, 0.0 to 1.0
//   finished    the upload has its download URL: the progress bar goes
//   failed      the upload or its track creation failed
//   errorText   "Failed: <reason>" when failed, else ""
//   cannotPlayText  "Uploaded, but it cannot be played: <reason>" for an
//               upload that is kept but does not play, else ""
//   sizeText    "[3.25MB]" (MiB, two decimals) when sizeInBytes > 0, else ""
//   faded       finished more than 9 seconds before the last sync, unless it
//               cannot be played (its reason stays legible, as a failure's
//               does) or waits for an answer about a duplicate
//   duplicateText  "Already in <set> › <playlist> as <track>" for a file whose
//               audio is already in a track of the user's, else ""
//   duplicateQuestion  the open question the file waits on, -1 for none
//   asksDuplicates  the card that carries the question's "Skip" and "Upload
//               anyway" (the first file of the question: a selection with
//               many matches asks once)
//   duplicateCount  how many files the question is about
//   skipped     the file was skipped as a duplicate
class UploadCardList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the upload view models")

public:
    enum Role {
        BatchIndexRole = Qt::UserRole + 1,
        FileNameRole,
        ProgressRole,
        FinishedRole,
        FailedRole,
        ErrorTextRole,
        CannotPlayTextRole,
        SizeTextRole,
        FadedRole,
        DuplicateTextRole,
        DuplicateQuestionRole,
        AsksDuplicatesRole,
        DuplicateCountRole,
        SkippedRole,
    };

    using Duplicate = UploadCardDuplicate;

    struct Card {
        int batchIndex = 0;
        QString fileName;
        double progress = 0.0;
        bool finished = false;
        bool failed = false;
        QString errorText;
        QString cannotPlayText;
        QString sizeText;
        bool faded = false;
        Duplicate duplicate;

        friend bool operator==(const Card&, const Card&) = default;
    };

    explicit UploadCardList(QObject* parent = nullptr);

    // The card of a record at `now`; `cannotPlay` is why its file cannot be
    // played, if it cannot.
    static Card cardOf(int batchIndex,
                       const UploadedFileStruct& record,
                       const std::optional<Error>& error,
                       Timestamp now,
                       const std::optional<QString>& cannotPlay = std::nullopt,
                       const Duplicate& duplicate = {});
    // "[3.25MB]" for 3.25 × 1024 × 1024 bytes; "" for 0 or less.
    static QString sizeText(qint64 bytes);

    // Brings the rows to `records` (in start order, with their errors, the
    // reasons they cannot be played and their duplicates) at `now`: new records are inserted,
    // changed rows report their changed data, and anything else (a cleared
    // list) resets the model.
    void sync(const QList<UploadedFileStruct>& records,
              const QList<std::optional<Error>>& errors,
              Timestamp now,
              const QList<std::optional<QString>>& cannotPlay = {},
              const QList<Duplicate>& duplicates = {});

    const QList<Card>& cards() const { return m_cards; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Card> m_cards;
};

} // namespace tc::ui
