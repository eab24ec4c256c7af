#include "loop_stitcher.h"

#include <cstring>
#include <gst/gst.h>
#include <mutex>
#include <utility>
#include <vector>

namespace tc::ui {

namespace {
// The silence pushed ahead of the end at a speed other than 1: more than
// scaletempo holds back (its stride, overlap and search, under 100 ms).
constexpr int kFlushMs = 200;
} // namespace

struct LoopStitcher::State {
    std::atomic<bool> looping{false};
    std::atomic<quint64> flushes{0};

    // The streaming thread's own.
    bool haveSegment = false;
    bool bufferSince = false;                // a buffer passed since the last segment
    GstSegment segment{};                    // the segment passed on
    gint64 offset = 0;                       // added to the times of the buffers now
    GstClockTime next = GST_CLOCK_TIME_NONE; // the end of the last buffer passed
    int rate = 0;
    int frameBytes = 0;
    bool zeroIsSilence = false;

    // Where each stitched segment starts (stitched time, ns) and its offset.
    mutable std::mutex mutex;
    std::vector<std::pair<gint64, gint64>> joins;

    void restart() {
        haveSegment = false;
        bufferSince = false;
        offset = 0;
        next = GST_CLOCK_TIME_NONE;
        const std::lock_guard lock(mutex);
        joins.clear();
    }

    void readCaps(GstCaps* caps) {
        const GstStructure* s = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        int channels = 0;
        const gchar* format = s ? gst_structure_get_string(s, "format") : nullptr;
        if (!s || !format || !gst_structure_get_int(s, "rate", &rate) ||
            !gst_structure_get_int(s, "channels", &channels)) {
            frameBytes = 0;
            return;
        }
        // Interleaved raw audio: the width from the format's name (F32LE,
        // S16LE, S24_32BE, U8 ...); unsigned samples are silent at mid-scale.
        int bits = 0;
        for (const gchar* c = format; *c; ++c) {
            if (*c >= '0' && *c <= '9') {
                bits = std::atoi(c);
                break;
            }
        }
        if (std::strstr(format, "_32"))
            bits = 32;
        zeroIsSilence = format[0] != 'U';
        frameBytes = bits > 0 && channels > 0 ? bits / 8 * channels : 0;
    }
};

namespace {

GstPadProbeReturn onData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    LoopStitcher::State& s = **static_cast<std::shared_ptr<LoopStitcher::State>*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        // The first buffer of a stitched segment is marked as a break in the
        // stream, which makes scaletempo drop what it holds: it is none.
        const bool joined = s.offset != 0 && !s.bufferSince;
        if (s.offset != 0) {
            buffer = gst_buffer_make_writable(buffer);
            if (joined)
                gst_buffer_unset_flags(buffer, GST_BUFFER_FLAG_DISCONT);
            GST_BUFFER_PTS(buffer) =
                static_cast<GstClockTime>(static_cast<gint64>(GST_BUFFER_PTS(buffer)) + s.offset);
            if (GST_BUFFER_DTS_IS_VALID(buffer))
                GST_BUFFER_DTS(buffer) = static_cast<GstClockTime>(
                    static_cast<gint64>(GST_BUFFER_DTS(buffer)) + s.offset);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        }
        GstClockTime length = GST_BUFFER_DURATION(buffer);
        if (!GST_CLOCK_TIME_IS_VALID(length) && s.frameBytes > 0 && s.rate > 0)
            length = gst_util_uint64_scale(gst_buffer_get_size(buffer) /
                                               static_cast<guint>(s.frameBytes),
                                           GST_SECOND,
                                           static_cast<guint64>(s.rate));
        if (GST_CLOCK_TIME_IS_VALID(length))
            s.next = GST_BUFFER_PTS(buffer) + length;
        s.bufferSince = true;
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event)
        return GST_PAD_PROBE_OK;
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP:
        s.restart();
        ++s.flushes;
        break;
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        s.readCaps(caps);
        break;
    }
    case GST_EVENT_SEGMENT: {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (s.looping.load() && s.haveSegment && s.bufferSince &&
            segment->format == GST_FORMAT_TIME && segment->rate == s.segment.rate &&
            GST_CLOCK_TIME_IS_VALID(s.next) && GST_CLOCK_TIME_IS_VALID(segment->start)) {
            // The loop again: its buffers follow the last one passed.
            s.offset = static_cast<gint64>(s.next) - static_cast<gint64>(segment->start);
            s.bufferSince = false;
            const std::lock_guard lock(s.mutex);
            s.joins.emplace_back(static_cast<gint64>(s.next), s.offset);
            return GST_PAD_PROBE_DROP;
        }
        s.restart();
        s.haveSegment = true;
        s.segment = *segment;
        if (s.looping.load() && GST_CLOCK_TIME_IS_VALID(segment->stop)) {
            // The stitched stream runs past the loop's end.
            GstSegment open = *segment;
            open.stop = GST_CLOCK_TIME_NONE;
            GstEvent* replaced = gst_event_new_segment(&open);
            gst_event_set_seqnum(replaced, gst_event_get_seqnum(event));
            gst_event_unref(event);
            GST_PAD_PROBE_INFO_DATA(info) = replaced;
        }
        break;
    }
    case GST_EVENT_EOS: {
        const double scale = s.segment.rate * s.segment.applied_rate;
        if (!s.haveSegment || scale == 1.0 || !GST_CLOCK_TIME_IS_VALID(s.next) ||
            s.frameBytes == 0 || s.rate <= 0 || !s.zeroIsSilence)
            break;
        const gsize frames = static_cast<gsize>(s.rate) * kFlushMs / 1000;
        GstBuffer* silence =
            gst_buffer_new_allocate(nullptr, frames * static_cast<gsize>(s.frameBytes), nullptr);
        gst_buffer_memset(silence, 0, 0, frames * static_cast<gsize>(s.frameBytes));
        GST_BUFFER_PTS(silence) = s.next;
        GST_BUFFER_DURATION(silence) =
            gst_util_uint64_scale(frames, GST_SECOND, static_cast<guint64>(s.rate));
        // Into the pad itself: its peer has already sent the end and takes
        // no more buffers.
        gst_pad_chain(pad, silence);
        break;
    }
    default:
        break;
    }
    return GST_PAD_PROBE_OK;
}

void releaseState(gpointer data) {
    delete static_cast<std::shared_ptr<LoopStitcher::State>*>(data);
}

} // namespace

LoopStitcher::LoopStitcher(GstPad* pad) : m_state(std::make_shared<State>()) {
    if (!pad)
        return;
    m_pad = GST_PAD(gst_object_ref(pad));
    m_probe = gst_pad_add_probe(m_pad,
                                static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                             GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                             GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                                onData,
                                new std::shared_ptr<State>(m_state),
                                releaseState);
}

LoopStitcher::~LoopStitcher() {
    if (m_pad) {
        gst_pad_remove_probe(m_pad, m_probe);
        gst_object_unref(m_pad);
    }
}

void LoopStitcher::setLooping(bool looping) {
    m_state->looping.store(looping);
}

quint64 LoopStitcher::flushes() const {
    return m_state->flushes.load();
}

qint64 LoopStitcher::mediaPosition(qint64 ms) const {
    const gint64 at = ms * static_cast<gint64>(GST_MSECOND);
    gint64 offset = 0;
    {
        const std::lock_guard lock(m_state->mutex);
        for (const auto& [start, shift] : m_state->joins) {
            if (start > at)
                break;
            offset = shift;
        }
    }
    return (at - offset) / static_cast<gint64>(GST_MSECOND);
}

} // namespace tc::ui
