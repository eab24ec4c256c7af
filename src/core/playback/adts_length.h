#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace tc {

// The length of an ADTS stream (raw AAC: the picker's .aac files), which the
// stream does not state: each frame header gives the frame's size, its
// sampling rate and how many blocks of 1024 samples it holds, so the frames
// are counted from the start. An ID3v2 tag before the first frame is
// skipped; whatever follows the last whole frame (an ID3v1 tag, a cut-off
// frame) is not counted.
//
// Fed the bytes in pieces, in order, so that a large file or a download
// needs no more memory than a piece.
class AdtsLength {
public:
    // Takes the next bytes; does nothing once done().
    void feed(QByteArrayView bytes);

    // False once the data was found not to start as ADTS.
    bool isAdts() const { return !m_notAdts; }
    // Whether more data cannot change the answer: not ADTS, or something
    // other than a frame followed the frames.
    bool done() const { return m_notAdts || m_stopped; }
    int frames() const { return m_frames; }
    // The length of the whole frames so far; 0 for none or not ADTS.
    qint64 milliseconds() const;

private:
    void parseHeader();

    QByteArray m_header; // the bytes of a header being read
    qint64 m_skip = 0;   // bytes still to pass (a tag, a frame's body)
    bool m_started = false;
    bool m_notAdts = false;
    bool m_stopped = false; // the frames ended (trailing bytes follow)
    int m_frames = 0;
    double m_pendingSeconds = 0; // of the frame being passed
    double m_seconds = 0;
};

} // namespace tc
