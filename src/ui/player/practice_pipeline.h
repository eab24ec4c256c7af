#pragma once

#include "loop_stitcher.h"

#include <QObject>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace tc::ui {

// What QtAudioBackend needs of its gstreamer pipeline beyond Qt Multimedia's
// API, which in Qt 6.4 changes the pitch with the speed, has no gain above
// full volume and loops only by seeking back after the end:
//
// - scaletempo, so that a speed other than 1 keeps the pitch, and a volume
//   element for the loudness gain (up to +20 dB), both put between Qt's
//   audio converter and resampler in the output bin, where Qt never relinks;
// - segment seeks: a flushing seek that ends in a "segment done" at the
//   loop's end instead of running on, and at that point a non-flushing seek
//   that queues the loop's start right behind what is already queued, so the
//   sink plays on without a gap. The output's queue holds about a second, so
//   the wrap is queued well before it is heard. A LoopStitcher before
//   scaletempo joins the loop's segments into one stream (scaletempo drops
//   what it holds at every new segment) and maps positions back.
//
// A segment's end is seen by a probe on the output queue's input, on a
// streaming thread, and handed to `onSegmentDone` on the owner's thread with
// the generation it belongs to: every flushing seek (this object's and, as
// the backend says through flushed(), Qt's own) starts a new generation, and
// the end of a segment of an earlier one is stale.
class PracticePipeline {
public:
    // Takes the elements of the player made last on this thread (see
    // takeMadePlayerElements). `onSegmentDone` runs on `owner`'s thread.
    PracticePipeline(QObject* owner, std::function<void(quint64 generation)> onSegmentDone);
    ~PracticePipeline();
    PracticePipeline(const PracticePipeline&) = delete;
    PracticePipeline& operator=(const PracticePipeline&) = delete;

    // Whether the elements were found and the practice elements put in (if
    // not, speed changes the pitch, there is no gain, and loops wrap by
    // plain seeks).
    bool isReady() const { return m_ready; }

    void setGainDb(double db);

    // Seeks the whole pipeline, flushing, to `ms` at `rate`. With `stopMs`
    // past `ms` the segment ends there with a segment done; otherwise it
    // runs to the end of the media.
    bool seek(qint64 ms, double rate, qint64 stopMs);
    // Queues [startMs, stopMs) at `rate` after what is queued (the wrap).
    bool queueSegment(qint64 startMs, qint64 stopMs, double rate);
    // A flushing seek was made by someone else (Qt).
    void flushed() { ++m_generation; }
    // Whether the segments that follow are a loop's (see LoopStitcher); set
    // before the seek that starts the loop.
    void setLooping(bool looping);
    // The media position of a position the pipeline reports (ms).
    qint64 mediaPosition(qint64 ms) const;
    // Flushes seen so far (each ends a loop's segment).
    quint64 flushes() const { return m_stitcher ? m_stitcher->flushes() : 0; }
    quint64 generation() const { return m_generation; }

    // What the streaming thread's probe reaches (in the .cpp).
    struct Shared;

private:
    bool sendSeek(qint64 startMs, qint64 stopMs, double rate, bool flush);

    std::shared_ptr<Shared> m_shared;
    GstElement* m_pipeline = nullptr;
    GstElement* m_gain = nullptr;
    std::unique_ptr<LoopStitcher> m_stitcher;
    GstPad* m_probed = nullptr;
    unsigned long m_probe = 0;
    bool m_ready = false;
    std::atomic<quint64> m_generation{1};
};

} // namespace tc::ui
