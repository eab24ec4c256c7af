#include "core/markers/cue_sheet.h"
#include "core/markers/dj_playlist_xml.h"
#include "core/markers/label_track.h"
#include "core/markers/marker_csv.h"
#include "core/markers/marker_text.h"
#include "core/markers/wav_markers.h"
#include "support/markers/wav_bytes.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Every export format written and read back, through one table of markers:
// the start, the last sample, two markers at one time, notes that test the
// formats' quoting (tabs, line breaks, quotes, commas, markdown, text beyond
// ASCII, nothing at all) and a thousand markers. The CUE sheet and the DJ
// playlist are export-only: they are read back as another program would.

namespace tc::markers {
namespace {

constexpr quint32 kRate = 44100;
constexpr quint32 kFrames = 3 * kRate;
const double kLastSample = static_cast<double>(kFrames - 1) / kRate;

struct Case {
    const char* name;
    MarkerPoints markers;
};

void PrintTo(const Case& value, std::ostream* out) {
    *out << value.name;
}

MarkerPoints thousand() {
    MarkerPoints markers;
    for (int i = 0; i < 1000; ++i) {
        markers.push_back({i * 0.0029, QStringLiteral("Marker %1, \"take\" %1\n\tdetail").arg(i)});
    }
    return markers;
}

std::vector<Case> cases() {
    return {
        {"AtTheStart", {{0.0, QStringLiteral("Count-in")}}},
        {"AtTheLastSample", {{kLastSample, QStringLiteral("Last sample")}}},
        {"TwoAtOneTime", {{1.5, QStringLiteral("first")}, {1.5, QStringLiteral("second")}}},
        {"NotesThatNeedQuoting",
         {{0.25, QStringLiteral("tab\tinside")},
          {0.5, QStringLiteral("line one\nline two\r\nline three")},
          {0.75, QStringLiteral("He said \"louder\"")},
          {1.0, QStringLiteral("a, b, c")},
          {1.25, QStringLiteral("**Bass** _too_ loud\n- fix [it](https://example.com)")},
          {1.5, QStringLiteral("Café 🎸 日本語 — ü")},
          {1.75, QStringLiteral("=SUM(A1:A3)")},
          {2.0, QStringLiteral("'quoted start")},
          {2.25, QString()}}},
        {"AThousandMarkers", thousand()},
    };
}

// A format as the test drives it: write the markers, read them back, and
// what the format keeps of a marker.
struct Format {
    const char* name;
    std::function<ReadMarkers(const MarkerPoints&)> roundTrip;
    // The largest difference a time may show after the trip.
    double precision;
    std::function<QString(const QString& note)> keptNote;
    // How many markers one file holds (-1: all).
    int capacity = -1;
};

void PrintTo(const Format& value, std::ostream* out) {
    *out << value.name;
}

ReadMarkers fromResult(const Result<ReadMarkers>& read) {
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message.toStdString());
    return read.ok() ? read.value() : ReadMarkers{};
}

// A CUE sheet as a player reads it: each TRACK's TITLE and INDEX 01.
ReadMarkers readCueSheet(const QByteArray& bytes) {
    ReadMarkers markers;
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    static const QRegularExpression title(QStringLiteral("^    TITLE \"([^\"]*)\"$"));
    static const QRegularExpression index(
        QStringLiteral("^    INDEX 01 (\\d\\d+):(\\d\\d):(\\d\\d)$"));
    QString name;
    for (const QString& line : lines) {
        if (const auto m = title.match(line); m.hasMatch())
            name = m.captured(1);
        if (const auto m = index.match(line); m.hasMatch()) {
            const int frames =
                (m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 75 + m.captured(3).toInt();
            markers.push_back({frames / 75.0, name, {}});
        }
    }
    return markers;
}

// A DJ library as a DJ program reads it: the POSITION_MARKs of its track.
ReadMarkers readDjMarks(const QByteArray& bytes) {
    ReadMarkers markers;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("POSITION_MARK")) {
            const auto attributes = xml.attributes();
            markers.push_back({attributes.value(QStringLiteral("Start")).toDouble(),
                               attributes.value(QStringLiteral("Name")).toString(),
                               {}});
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return markers;
}

QString quotesReplaced(const QString& note) {
    return singleLine(note).replace(u'"', u'\'');
}

std::vector<Format> formats() {
    return {
        {"Labels",
         [](const MarkerPoints& m) { return fromResult(readLabels(writeLabels(m))); },
         0.51e-6,
         singleLine},
        {"Csv",
         [](const MarkerPoints& m) { return fromResult(readMarkerCsv(writeMarkerCsv(m))); },
         0.51e-3,
         [](const QString& note) { return note; }},
        {"CueSheet",
         [](const MarkerPoints& m) {
             return readCueSheet(
                 writeCueSheet(m, QStringLiteral("Take \"1\""), QStringLiteral("Take 1.wav"))
                     .bytes);
         },
         0.51 / 75,
         quotesReplaced,
         kMaxCueSheetMarkers},
        {"WavCopy",
         [](const MarkerPoints& m) {
             QByteArray source = testing::silentWav(kRate, 2, kFrames);
             QBuffer in(&source);
             in.open(QIODevice::ReadOnly);
             QByteArray copy;
             QBuffer out(&copy);
             out.open(QIODevice::WriteOnly);
             const Status written = writeWavWithMarkers(in, out, m);
             EXPECT_TRUE(written.ok()) << (written ? "" : written.error().message.toStdString());
             out.close();
             QBuffer back(&copy);
             back.open(QIODevice::ReadOnly);
             const auto read = readWavMarkers(back);
             EXPECT_TRUE(read.ok()) << (read ? "" : read.error().message.toStdString());
             return read ? read->markers : ReadMarkers{};
         },
         0.51 / kRate,
         [](const QString& note) { return note; }},
        {"DjPlaylist",
         [](const MarkerPoints& m) {
             DjTrack track{QStringLiteral("Take 1"), AudioKind::Wav, 3.0, {}, m};
             return readDjMarks(writeDjPlaylist(QStringLiteral("Set <1> & \"2\""),
                                                {track},
                                                QStringLiteral("Tunecrate"),
                                                QStringLiteral("1.0")));
         },
         0.51e-3,
         singleLine},
    };
}

class MarkerRoundTrip : public ::testing::TestWithParam<std::tuple<Format, Case>> {};

TEST_P(MarkerRoundTrip, KeepsTimesAndNotesAsTheFormatCan) {
    const auto& [format, testCase] = GetParam();
    const ReadMarkers back = format.roundTrip(testCase.markers);
    const size_t expected =
        format.capacity < 0
            ? testCase.markers.size()
            : std::min<size_t>(testCase.markers.size(), static_cast<size_t>(format.capacity));
    ASSERT_EQ(back.size(), expected);
    for (size_t i = 0; i < back.size(); ++i) {
        const MarkerPoint& sent = testCase.markers[i];
        EXPECT_NEAR(back[i].seconds, sent.seconds, format.precision) << "marker " << i;
        EXPECT_EQ(back[i].note, format.keptNote(sent.note)) << "marker " << i;
    }
}

std::string nameOf(const ::testing::TestParamInfo<MarkerRoundTrip::ParamType>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryFormat,
                         MarkerRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(formats()),
                                            ::testing::ValuesIn(cases())),
                         nameOf);

// The sample a marker lands on in the WAV copy is the one its time names:
// the last sample stays the last, none moves to a neighbour.
TEST(WavCopy, PutsCuePointsOnTheSampleOfEachTime) {
    QByteArray source = testing::silentWav(kRate, 1, kFrames);
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray copy;
    QBuffer out(&copy);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeWavWithMarkers(in,
                                    out,
                                    {{0.0, {}},
                                     {12345.0 / kRate, {}},
                                     {kLastSample, {}},
                                     {5.0, QStringLiteral("past the end: the last position")}})
                    .ok());
    QBuffer back(&copy);
    back.open(QIODevice::ReadOnly);
    const auto read = readWavMarkers(back);
    ASSERT_TRUE(read.ok());
    std::vector<qint64> samples;
    for (const ReadMarker& marker : read->markers)
        samples.push_back(std::llround(marker.seconds * kRate));
    EXPECT_EQ(samples, (std::vector<qint64>{0, 12345, kFrames - 1, kFrames}));
    EXPECT_EQ(read->layout.frames, kFrames);
}

// The copy keeps the audio and the other chunks byte for byte and replaces
// the source's own cue points and labels.
TEST(WavCopy, KeepsEveryOtherChunkAndReplacesOldCuePoints) {
    const QByteArray info = testing::chunk("LIST", "INFOINAM" + testing::le32(5) + "Take\0\0");
    const QByteArray oldCues =
        testing::cueChunk({{7, 100}}) + testing::adtlList(testing::adtlEntry("labl", 7, "old"));
    QByteArray source = testing::silentWav(kRate, 2, 1000, info + oldCues);
    source[100] = 'x'; // audio that is not silence
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    QByteArray copy;
    QBuffer out(&copy);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeWavWithMarkers(in, out, {{0.01, QStringLiteral("new")}}).ok());

    EXPECT_TRUE(copy.contains(info));
    const qsizetype data = source.indexOf("data");
    EXPECT_EQ(copy.mid(data, 8 + 4000), source.mid(data, 8 + 4000));
    EXPECT_FALSE(copy.contains("old"));
    EXPECT_EQ(testing::le32(static_cast<quint32>(copy.size() - 8)), copy.mid(4, 4));
    QBuffer back(&copy);
    back.open(QIODevice::ReadOnly);
    const auto read = readWavMarkers(back);
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->markers.size(), 1u);
    EXPECT_EQ(read->markers[0].note, QStringLiteral("new"));
}

TEST(CueSheet, SaysHowManyMarkersItLeftOut) {
    MarkerPoints markers;
    for (int i = 0; i < 120; ++i)
        markers.push_back({120.0 - i, QStringLiteral("m%1").arg(i)});
    const CueSheet sheet = writeCueSheet(markers, QStringLiteral("T"), QStringLiteral("take.MP3"));
    EXPECT_EQ(sheet.written, 99);
    EXPECT_EQ(sheet.leftOut, 21);
    const QString text = QString::fromUtf8(sheet.bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("FILE \"take.MP3\" MP3\r\n")));
    // The earliest 99 markers, in time order.
    EXPECT_TRUE(
        text.contains(QStringLiteral("  TRACK 01 AUDIO\r\n    TITLE \"m119\"\r\n    INDEX 01 "
                                     "00:01:00\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("TRACK 99 AUDIO")));
    EXPECT_FALSE(text.contains(QStringLiteral("TRACK 100")));
}

TEST(DjPlaylist, LocatesLocalFilesAsPercentEncodedFileUrls) {
    DjTrack here{QStringLiteral("Take"),
                 AudioKind::Mp3,
                 61.4,
                 QStringLiteral("/home/ann/My Takes/Café #1.mp3"),
                 {}};
    DjTrack elsewhere{QStringLiteral("Remote"), AudioKind::Wav, 10, {}, {}};
    const QByteArray xml = writeDjPlaylist(
        QStringLiteral("P"), {here, elsewhere}, QStringLiteral("Tunecrate"), QStringLiteral("1.0"));
    EXPECT_TRUE(
        xml.contains(R"(Location="file://localhost/home/ann/My%20Takes/Caf%C3%A9%20%231.mp3")"));
    EXPECT_EQ(xml.count("Location="), 1);
    EXPECT_TRUE(xml.contains(R"(TotalTime="61")"));
    EXPECT_TRUE(xml.contains(R"(<TRACK Key="2"/>)"));
}

// Names another account typed are escaped, and characters XML cannot hold
// are left out, so the file always parses.
TEST(DjPlaylist, EscapesNamesAndDropsWhatXmlCannotHold) {
    // Control characters become spaces (names are one line); a lone
    // surrogate is left out.
    const QString name =
        QStringLiteral("</TRACK><x a=\"1\"> &\x01") + QChar(0xD800) + QStringLiteral("bell");
    DjTrack track{name, AudioKind::Wav, 3, {}, {{1.0, QStringLiteral("<b>\"&'\x02")}}};
    const QByteArray xml = writeDjPlaylist(
        QStringLiteral("P"), {track}, QStringLiteral("Tunecrate"), QStringLiteral("1.0"));
    QXmlStreamReader reader(xml);
    QStringList names;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement &&
            reader.attributes().hasAttribute(QStringLiteral("Name")))
            names << reader.attributes().value(QStringLiteral("Name")).toString();
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("</TRACK><x a=\"1\"> & bell")));
    EXPECT_TRUE(names.contains(QStringLiteral("<b>\"&'")));
}

} // namespace
} // namespace tc::markers

namespace tc::markers {
namespace {

// The most markers one import takes, each with a two-line note, as the app
// exports them: every format reads them all back (the files pass 1 MiB).
class LargestExport : public ::testing::TestWithParam<Format> {};

TEST_P(LargestExport, ReadsBackWhole) {
    MarkerPoints markers;
    for (int i = 0; i < kMaxImportedMarkers; ++i) {
        markers.push_back({i * 0.0002,
                           QStringLiteral("Marker %1: **check** the bass, then \"the fill\"\n"
                                          "second line")
                               .arg(i)});
    }
    EXPECT_EQ(GetParam().roundTrip(markers).size(), markers.size());
}

INSTANTIATE_TEST_SUITE_P(ImportableFormats,
                         LargestExport,
                         ::testing::Values(formats()[0], formats()[1], formats()[3]),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tc::markers
