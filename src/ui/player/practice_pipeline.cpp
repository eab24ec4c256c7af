/*
 * Splices a tempo and a gain element into the player's output bin, then drives the whole pipeline
 * with its own seeks. A probe on the queue's input watches for the end of a segment and posts it
 * to the owner's event loop with the current generation number. The owner compares that number
 * with generation() and answers with queueSegment() to wrap a loop. The probe shares a small
 * locked state with this object, which the destructor empties before the members it points to go
 * away.
 */
#include "practice_pipeline.h"

#include "pipeline_tuning.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <gst/gst.h>
#include <mutex>

namespace tc::ui {

namespace {
Q_LOGGING_CATEGORY(lcPractice, "tunecrate.playback.practice")

gint64 nanoseconds(qint64 ms) {
    // Negative times become 0; 1500 ms becomes 1,500,000,000 ns.
    return std::max<qint64>(0, ms) * static_cast<gint64>(GST_MSECOND);
}
} // namespace

// What the streaming thread's probe reaches; it may outlive the pipeline
// object for as long as a probe call is under way.
struct PracticePipeline::Shared {
    // Held by the probe while it uses the fields below and by the destructor while it clears them.
    std::mutex mutex;
    QObject* owner = nullptr; // null once the pipeline object goes
    std::function<void(quint64)> onSegmentDone;
    const std::atomic<quint64>* generation = nullptr;
};

namespace {

GstPadProbeReturn onQueueEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT_DONE)
        return GST_PAD_PROBE_OK;
    auto& shared = **static_cast<std::shared_ptr<PracticePipeline::Shared>*>(data);
    const std::lock_guard lock(shared.mutex);
    if (shared.owner && shared.generation) {
        // Read now rather than on delivery: if this reads 4 and a seek raises the counter to 5
        // before the queued call runs, the owner still receives 4 and can tell that it is stale.
        const quint64 generation = shared.generation->load();
        // Queued: the owner may be gone by then, and Qt drops the call.
        QMetaObject::invokeMethod(
            shared.owner,
            [done = shared.onSegmentDone, generation] { done(generation); },
            Qt::QueuedConnection);
    }
    return GST_PAD_PROBE_OK;
}

// Frees the probe's own heap-held shared_ptr once the probe is gone; the state itself lives until
// the last copy is dropped.
void releaseShared(gpointer data) {
    delete static_cast<std::shared_ptr<PracticePipeline::Shared>*>(data);
}

// The element found carries a new reference that the caller must release; a null bin gives null.
GstElement* child(GstElement* bin, const char* name) {
    return bin ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr;
}

} // namespace

PracticePipeline::PracticePipeline(QObject* owner,
                                   std::function<void(quint64 generation)> onSegmentDone)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->owner = owner;
    m_shared->onSegmentDone = std::move(onSegmentDone);
    // Points into this object, so it must be cleared before the object is destroyed.
    m_shared->generation = &m_generation;
    const MadePlayerElements made = takeMadePlayerElements();
    m_pipeline = made.pipeline;
    GstElement* output = made.audioOutput;
    GstElement* convert = child(output, "audioConvert");
    GstElement* resample = child(output, "audioResample");
    GstElement* queue = child(output, "audioQueue");
    GstElement* tempo = gst_element_factory_make("scaletempo", "practiceTempo");
    GstElement* gain = gst_element_factory_make("volume", "practiceGain");
    if (m_pipeline && convert && resample && queue && tempo && gain &&
        gst_bin_add(GST_BIN(output), tempo)) {
        if (gst_bin_add(GST_BIN(output), gain)) {
            // A source pad has only one peer, so the direct link must go before the new chain can
            // be joined.
            gst_element_unlink(convert, resample);
            m_ready = gst_element_link_many(convert, tempo, gain, resample, nullptr);
            gain = nullptr; // the bin holds it
        }
        // The bin now owns it too, and nulling the pointer keeps the cleanup below from releasing
        // the bin's reference.
        tempo = nullptr;
    }
    if (m_ready) {
        m_gain = child(output, "practiceGain"); // with a reference of ours
        if (GstElement* stretcher = child(output, "practiceTempo")) {
            GstPad* in = gst_element_get_static_pad(stretcher, "sink");
            m_stitcher = std::make_unique<LoopStitcher>(in);
            gst_object_unref(in);
            gst_object_unref(stretcher);
        }
        // This reference is kept until the destructor has removed the probe.
        m_probed = gst_element_get_static_pad(queue, "sink");
        m_probe = gst_pad_add_probe(m_probed,
                                    GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                                    onQueueEvent,
                                    new std::shared_ptr<Shared>(m_shared),
                                    releaseShared);
    } else {
        qCWarning(lcPractice) << "the player's pipeline is not as expected: speed changes the "
                                 "pitch, and loops wrap by seeking";
    }
    for (GstElement* unused : {tempo, gain})
        if (unused)
            gst_object_unref(unused);
    for (GstElement* found : {convert, resample, queue})
        if (found)
            gst_object_unref(found);
    if (output)
        gst_object_unref(output);
}

PracticePipeline::~PracticePipeline() {
    m_stitcher.reset();
    {
        // Waits for a probe call that is inside the lock; later ones find no owner and post
        // nothing.
        const std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
        m_shared->generation = nullptr;
    }
    if (m_probed) {
        gst_pad_remove_probe(m_probed, m_probe);
        gst_object_unref(m_probed);
    }
    if (m_gain)
        gst_object_unref(m_gain);
    if (m_pipeline)
        gst_object_unref(m_pipeline);
}

void PracticePipeline::setLooping(bool looping) {
    if (m_stitcher)
        m_stitcher->setLooping(looping);
}

qint64 PracticePipeline::mediaPosition(qint64 ms) const {
    return m_stitcher ? m_stitcher->mediaPosition(ms) : ms;
}

void PracticePipeline::setGainDb(double db) {
    if (!m_gain)
        return;
    // Decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1, and 20 dB or more stays at 10.
    const double linear = std::clamp(std::pow(10.0, db / 20.0), 0.0, 10.0);
    g_object_set(m_gain, "volume", linear, nullptr);
}

bool PracticePipeline::seek(qint64 ms, double rate, qint64 stopMs) {
    // Raised before the seek goes out, so the new segment's end reads the new number while
    // notifications already posted keep the old one.
    ++m_generation;
    return sendSeek(ms, stopMs, rate, true);
}

bool PracticePipeline::queueSegment(qint64 startMs, qint64 stopMs, double rate) {
    // The generation stays the same, so the end of this queued segment is accepted too and the
    // loop can go on wrapping.
    return sendSeek(startMs, stopMs, rate, false);
}

bool PracticePipeline::sendSeek(qint64 startMs, qint64 stopMs, double rate, bool flush) {
    if (!m_pipeline)
        return false;
    // From 5000 ms, a stop of 8000 makes a segment, while -1 or 5000 plays to the end. Without the
    // practice elements no probe would report a segment's end, so the stop is ignored.
    const bool segment = m_ready && stopMs > startMs;
    int flags = GST_SEEK_FLAG_ACCURATE;
    if (flush)
        flags |= GST_SEEK_FLAG_FLUSH;
    // With this flag the stop produces a segment-done event instead of an end of stream, which
    // would finish playback.
    if (segment)
        flags |= GST_SEEK_FLAG_SEGMENT;
    return gst_element_seek(m_pipeline,
                            rate,
                            GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(flags),
                            GST_SEEK_TYPE_SET,
                            nanoseconds(startMs),
                            // No stop (-1) ends an earlier one.
                            GST_SEEK_TYPE_SET,
                            segment ? nanoseconds(stopMs) : -1);
}

} // namespace tc::ui
