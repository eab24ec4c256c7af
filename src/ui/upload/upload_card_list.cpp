/*
 * Turns upload records into display cards and keeps a flat list model in step with them. Each
 * sync() works out the display order, builds a fresh card for every record through cardOf, and
 * compares the result with the rows already shown. It then chooses the smallest change it can
 * report: rows inserted on top, changed data for single rows, or a full reset. Views read the
 * cards through data() and the names in roleNames(). Fading depends on the time passed to sync(),
 * so a card fades only when sync() is called again.
 */
#include "upload_card_list.h"

#include "core/util/upload/file_names.h"
#include "core/util/upload/sort_uploading_files.h"
#include "core/util/upload/upload_times.h"

#include <algorithm>
#include <vector>

namespace tc::ui {

UploadCardList::UploadCardList(QObject* parent) : QAbstractListModel(parent) {}

QString UploadCardList::sizeText(qint64 bytes) {
    // A size that is zero or negative shows no text, while a tiny file still does: 1000 bytes give
    // "[0.00MB]".
    if (bytes <= 0)
        return {};
    const double mib = static_cast<double>(bytes) / 1024.0 / 1024.0;
    return QStringLiteral("[%1MB]").arg(mib, 0, 'f', 2);
}

UploadCardList::Card UploadCardList::cardOf(int batchIndex,
                                            const UploadedFileStruct& record,
                                            const std::optional<Error>& error,
                                            Timestamp now,
                                            const std::optional<QString>& cannotPlay,
                                            const Duplicate& duplicate) {
    Card card;
    card.batchIndex = batchIndex;
    const QString name = getFileFromFilePath(record.fields().filePath).value_or(QString());
    card.fileName = name.isEmpty() ? QStringLiteral("N/A") : name;
    card.progress = record.uploadProgress();
    card.failed = error.has_value();
    card.finished = !record.storageDownloadUrl().isEmpty();
    card.errorText = error ? QStringLiteral("Failed: ") + error->message : QString();
    // A failure takes precedence: with an error set, the playback reason is left out and the card
    // shows a single message.
    card.cannotPlayText = cannotPlay && !error
                              ? QStringLiteral("Uploaded, but it cannot be played: ") + *cannotPlay
                              : QString();
    card.sizeText = sizeText(record.sizeInBytes());
    card.duplicate = duplicate;
    // Times in the past count as negative, so -10 fades the card and -9 does not yet. A playback
    // reason or an open question (0 or higher) keeps it fully visible.
    card.faded = card.cannotPlayText.isEmpty() && duplicate.question < 0 &&
                 howManySecondsFromNow(record.uploadFinishedAt(), now) < -9;
    return card;
}

void UploadCardList::sync(const QList<UploadedFileStruct>& records,
                          const QList<std::optional<Error>>& errors,
                          Timestamp now,
                          const QList<std::optional<QString>>& cannotPlay,
                          const QList<Duplicate>& duplicates) {
    // The display order of sortUploadingFilesDescByUploadStartedAt, on the
    // records' indices: records without a start time keep their places, the
    // others fill the remaining places latest first (ties in start order).
    std::vector<int> timed;
    // Ascending indices of the records that have a start time, which are also the slots these
    // records may be put into.
    std::vector<int> places;
    for (int i = 0; i < records.size(); ++i) {
        if (records.at(i).uploadStartedAt()) {
            timed.push_back(i);
            places.push_back(i);
        }
    }
    // A stable sort leaves records with equal start times in batch order.
    std::stable_sort(timed.begin(), timed.end(), [&records](int a, int b) {
        return uploadStartedAfter(records.at(a), records.at(b));
    });
    std::vector<int> order(static_cast<std::size_t>(records.size()));
    for (int i = 0; i < records.size(); ++i)
        order[static_cast<std::size_t>(i)] = i;
    // With record 0 untimed and records 1 and 2 started in that order, `places` is {1, 2} and
    // `timed` is {2, 1}, so `order` becomes {0, 2, 1}.
    for (std::size_t k = 0; k < places.size(); ++k)
        order[static_cast<std::size_t>(places[k])] = timed[k];

    QList<Card> next;
    next.reserve(records.size());
    for (const int index : order) {
        // The side lists may be shorter than `records`: a missing entry means no error, no
        // playback reason and a default Duplicate, whose question is -1.
        next.append(cardOf(index,
                           records.at(index),
                           index < errors.size() ? errors.at(index) : std::nullopt,
                           now,
                           index < cannotPlay.size() ? cannotPlay.at(index) : std::nullopt,
                           duplicates.value(index)));
    }

    // The usual change: some new records on top of the rows already shown.
    const qsizetype added = next.size() - m_cards.size();
    // Old rows must reappear in the same order below the new ones. Going from batch indices {1, 0}
    // to {2, 1, 0} gives `added` 1, and next rows 1 and 2 match old rows 0 and 1. Only the indices
    // are compared, so changed contents do not force a reset. An empty model passes too, and all
    // its rows are inserted.
    bool prefixOnly = added >= 0;
    for (qsizetype row = 0; prefixOnly && row < m_cards.size(); ++row)
        prefixOnly = next.at(row + added).batchIndex == m_cards.at(row).batchIndex;
    if (!prefixOnly) {
        beginResetModel();
        m_cards = std::move(next);
        endResetModel();
        return;
    }
    if (added > 0) {
        // The last row is inclusive, hence `added - 1`. The old cards are kept here for now, so
        // that their changes are reported one by one below.
        beginInsertRows({}, 0, static_cast<int>(added - 1));
        m_cards = next.mid(0, added) + m_cards;
        endInsertRows();
    }
    // Starts at `added` because the rows above it were just taken from `next`. By now both lists
    // have the same length and order.
    for (qsizetype row = added; row < next.size(); ++row) {
        if (m_cards.at(row) != next.at(row)) {
            m_cards[row] = next.at(row);
            const QModelIndex at = index(static_cast<int>(row));
            emit dataChanged(at, at);
        }
    }
}

int UploadCardList::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children, so a valid parent has none to count.
    return parent.isValid() ? 0 : static_cast<int>(m_cards.size());
}

QVariant UploadCardList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_cards.size())
        return {};
    const Card& card = m_cards.at(index.row());
    switch (role) {
    case BatchIndexRole:
        return card.batchIndex;
    case FileNameRole:
        return card.fileName;
    case ProgressRole:
        return card.progress;
    case FinishedRole:
        return card.finished;
    case FailedRole:
        return card.failed;
    case ErrorTextRole:
        return card.errorText;
    case CannotPlayTextRole:
        return card.cannotPlayText;
    case SizeTextRole:
        return card.sizeText;
    case FadedRole:
        return card.faded;
    case DuplicateTextRole:
        return card.duplicate.text;
    case DuplicateQuestionRole:
        return card.duplicate.question;
    case AsksDuplicatesRole:
        return card.duplicate.asks;
    case DuplicateCountRole:
        return card.duplicate.count;
    case SkippedRole:
        return card.duplicate.skipped;
    default:
        return {};
    }
}

QHash<int, QByteArray> UploadCardList::roleNames() const {
    // QML delegates bind to these names, so renaming one here means changing the delegates as
    // well.
    return {{BatchIndexRole, "batchIndex"},
            {FileNameRole, "fileName"},
            {ProgressRole, "progress"},
            {FinishedRole, "finished"},
            {FailedRole, "failed"},
            {ErrorTextRole, "errorText"},
            {CannotPlayTextRole, "cannotPlayText"},
            {SizeTextRole, "sizeText"},
            {FadedRole, "faded"},
            {DuplicateTextRole, "duplicateText"},
            {DuplicateQuestionRole, "duplicateQuestion"},
            {AsksDuplicatesRole, "asksDuplicates"},
            {DuplicateCountRole, "duplicateCount"},
            {SkippedRole, "skipped"}};
}

} // namespace tc::ui
