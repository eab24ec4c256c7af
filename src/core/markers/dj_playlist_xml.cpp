/*
 * Streams the library XML in one pass into a byte array: the product, a collection with every
 * track and its marks, then a playlist tree that refers back to the tracks by number. The numbers
 * are counted up while the collection is written, so the playlist part has to follow it. Names and
 * notes pass through xmlSafe first, because the writer's escaping covers markup, not characters
 * that XML 1.0 forbids.
 */
#include "dj_playlist_xml.h"

#include "marker_text.h"

#include <QUrl>
#include <QXmlStreamWriter>

#include <cmath>

namespace tc::markers {

namespace {

// Only the characters XML 1.0 allows.
QString xmlSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid surrogate pair is one character above U+FFFF, such as an emoji stored as D83D
        // DE00. Both units are taken here because the range test below would drop each of them.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe += c;
            safe += text[++i];
            continue;
        }
        // A lone surrogate falls in the gap between D7FF and E000 and is dropped, as are FFFE,
        // FFFF and the control characters below 0x20 other than tab, line feed and carriage
        // return.
        const char16_t u = c.unicode();
        if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) ||
            (u >= 0xE000 && u <= 0xFFFD))
            safe += c;
    }
    return safe;
}

QString kindName(AudioKind kind) {
    switch (kind) {
    case AudioKind::Wav:
        return QStringLiteral("WAV File");
    case AudioKind::Mp3:
        return QStringLiteral("MP3 File");
    case AudioKind::Aac:
        return QStringLiteral("AAC File");
    // Ends in the empty name below, which makes writeDjPlaylist leave the Kind attribute out.
    case AudioKind::Unknown:
        break;
    }
    return {};
}

} // namespace

QString djLocation(const QString& localPath) {
    return QStringLiteral("file://localhost") +
           QString::fromLatin1(QUrl::toPercentEncoding(localPath, "/"));
}

QByteArray writeDjPlaylist(const QString& playlistName,
                           const std::vector<DjTrack>& tracks,
                           const QString& product,
                           const QString& version) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("DJ_PLAYLISTS"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1.0.0"));
    xml.writeEmptyElement(QStringLiteral("PRODUCT"));
    xml.writeAttribute(QStringLiteral("Name"), xmlSafe(product));
    xml.writeAttribute(QStringLiteral("Version"), xmlSafe(version));
    xml.writeAttribute(QStringLiteral("Company"), xmlSafe(product));

    const QString count = QString::number(tracks.size());
    xml.writeStartElement(QStringLiteral("COLLECTION"));
    xml.writeAttribute(QStringLiteral("Entries"), count);
    int id = 0;
    for (const DjTrack& track : tracks) {
        xml.writeStartElement(QStringLiteral("TRACK"));
        xml.writeAttribute(QStringLiteral("TrackID"), QString::number(++id));
        xml.writeAttribute(QStringLiteral("Name"), xmlSafe(singleLine(track.name)));
        if (const QString kind = kindName(track.kind); !kind.isEmpty())
            xml.writeAttribute(QStringLiteral("Kind"), kind);
        // Whole seconds, rounded to the nearest: 182.6 gives 183. A length that is NaN, infinite,
        // zero or negative gives 0; the finite test keeps llround from values it has no defined
        // result for.
        xml.writeAttribute(
            QStringLiteral("TotalTime"),
            QString::number(std::isfinite(track.totalSeconds) && track.totalSeconds > 0
                                ? std::llround(track.totalSeconds)
                                : 0));
        if (!track.localPath.isEmpty())
            xml.writeAttribute(QStringLiteral("Location"), djLocation(track.localPath));
        for (const MarkerPoint& mark : track.marks) {
            xml.writeEmptyElement(QStringLiteral("POSITION_MARK"));
            xml.writeAttribute(QStringLiteral("Name"), xmlSafe(singleLine(mark.note)));
            xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("0"));
            // max returns its first argument when the comparison is false, so NaN gives 0.000 just
            // as a negative time does.
            xml.writeAttribute(QStringLiteral("Start"),
                               QString::number(std::max(0.0, mark.seconds), 'f', 3));
            xml.writeAttribute(QStringLiteral("Num"), QStringLiteral("-1"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("PLAYLISTS"));
    xml.writeStartElement(QStringLiteral("NODE"));
    xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("Name"), QStringLiteral("ROOT"));
    xml.writeAttribute(QStringLiteral("Count"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("NODE"));
    xml.writeAttribute(QStringLiteral("Name"), xmlSafe(singleLine(playlistName)));
    xml.writeAttribute(QStringLiteral("Type"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("KeyType"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("Entries"), count);
    // id now equals the number of tracks, so the keys 1 to id match the TrackIDs in the same
    // order.
    for (int key = 1; key <= id; ++key) {
        xml.writeEmptyElement(QStringLiteral("TRACK"));
        xml.writeAttribute(QStringLiteral("Key"), QString::number(key));
    }
    // Also closes the elements still open: both NODEs, PLAYLISTS and DJ_PLAYLISTS.
    xml.writeEndDocument();
    return bytes;
}

} // namespace tc::markers
