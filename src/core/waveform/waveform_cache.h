#pragma once

#include "core/values/error.h"
#include "core/waveform/peak_summary.h"

#include <QString>

#include <optional>

namespace tc {

// Waveform summaries kept on this machine, one file per audio content: the
// key is the SHA-256 of the audio file's bytes, so a track is analysed once
// per machine whichever store it came from, and a changed file is analysed
// again. The folder is private to the user (0700, files 0600); files are
// replaced atomically, and a damaged file counts as missing (and is removed).
class WaveformCache {
public:
    explicit WaveformCache(QString folder);

    const QString& folder() const { return m_folder; }

    // The key of the file's content; an error when it cannot be read.
    static Result<QString> keyOfFile(const QString& path);

    std::optional<PeakSummary> load(const QString& key) const;
    Status store(const QString& key, const PeakSummary& summary) const;

private:
    QString pathOf(const QString& key) const;

    QString m_folder;
};

} // namespace tc
