#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

typedef struct _GstPad GstPad;

namespace tc::ui {

// Makes a looped stream look like one continuous stream to what follows a
// pad (scaletempo and the sink), and lets scaletempo finish a track.
//
// A loop is a chain of segments of the same stretch of media, each queued by
// a non-flushing seek when the one before ends. scaletempo starts afresh at
// every new segment and drops the samples it still holds (near 100 ms of a
// slowed track, heard as a gap), so the stitcher passes on only the first
// segment after a flush (without its stop, so that the sink cuts nothing
// off) and drops the later ones, moving their buffers' times on to follow
// the earlier ones. Positions in that continuous time are mapped back to the
// media's (mediaPosition).
//
// At the end of the stream, while the speed is not 1, it pushes a little
// silence ahead of the end so that scaletempo lets go of the track's last
// samples (the sink's segment drops the silence itself).
//
// The probe runs on the pad's streaming thread; setLooping() and
// mediaPosition() may be called from any thread.
class LoopStitcher {
public:
    // Probes `pad` (a sink pad of raw audio) until destroyed.
    explicit LoopStitcher(GstPad* pad);
    ~LoopStitcher();
    LoopStitcher(const LoopStitcher&) = delete;
    LoopStitcher& operator=(const LoopStitcher&) = delete;

    // Whether segments that follow one another without a flush are a loop
    // to stitch; set before the seek that starts the loop's first segment.
    void setLooping(bool looping);
    // The media position (ms) of a position `ms` in the stitched time.
    qint64 mediaPosition(qint64 ms) const;
    // How many flushes have passed the pad (a flushing seek ends a loop's
    // segment).
    quint64 flushes() const;

    struct State;

private:
    GstPad* m_pad = nullptr;
    unsigned long m_probe = 0;
    std::shared_ptr<State> m_state;
};

} // namespace tc::ui
