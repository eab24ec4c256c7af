#include "pipeline_tuning.h"

#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <gst/gst.h>
#include <utility>

namespace tc::ui {

namespace {

// Enum values by number: the enums live in gstreamer libraries that are not
// linked here (GstAudioBaseSinkSlaveMethod, GstInputSelectorSyncMode).
constexpr int kSlaveNone = 2;
constexpr int kSyncByActiveSegment = 0;

bool hasEnumProperty(GObject* object, const char* name) {
    GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
    return property && G_IS_PARAM_SPEC_ENUM(property);
}

bool madeBy(GstElement* element, const char* factoryName) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory &&
           std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), factoryName) == 0;
}

// What takeMadePlayerElements() hands out: the latest of this thread, not
// referenced until taken (it is taken on the thread that made it, while the
// player that holds it exists).
thread_local GstElement* t_pipeline = nullptr;
thread_local GstElement* t_audioOutput = nullptr;

bool named(GstElement* element, const char* name) {
    const gchar* own = GST_ELEMENT_NAME(element);
    return own && std::strcmp(own, name) == 0;
}

// Runs on every gst_bin_add() of the process, in the adding thread, before
// the added element changes state (Qt sets its selectors' properties before
// adding them).
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count < 2 || !G_VALUE_HOLDS_OBJECT(&params[1]))
        return TRUE;
    auto* object = static_cast<GObject*>(g_value_get_object(&params[1]));
    if (!object || !GST_IS_ELEMENT(object))
        return TRUE;
    auto* element = GST_ELEMENT(object);
    if (G_VALUE_HOLDS_OBJECT(&params[0])) {
        auto* bin = static_cast<GObject*>(g_value_get_object(&params[0]));
        // Qt adds these right after making the bins that hold them.
        if (bin && GST_IS_PIPELINE(bin) && named(element, "audioInputSelector"))
            t_pipeline = GST_ELEMENT(bin);
        else if (bin && GST_IS_BIN(bin) && named(GST_ELEMENT(bin), "audioOutput") &&
                 named(element, "audioConvert"))
            t_audioOutput = GST_ELEMENT(bin);
    }
    // Registered once gstreamer's audio library is loaded, before any sink.
    const GType audioBaseSink = g_type_from_name("GstAudioBaseSink");
    if (audioBaseSink != 0 && g_type_is_a(G_OBJECT_TYPE(object), audioBaseSink)) {
        if (hasEnumProperty(object, "slave-method"))
            g_object_set(object, "slave-method", kSlaveNone, nullptr);
    } else if (madeBy(element, "input-selector") && hasEnumProperty(object, "sync-mode")) {
        g_object_set(object, "sync-mode", kSyncByActiveSegment, nullptr);
    }
    return TRUE; // stay installed
}

} // namespace

bool tunePlayerPipelines() {
    static std::atomic<bool> installed{false};
    if (installed.load())
        return true;
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    if (installed.exchange(true))
        return true;
    // The class must exist before its signal can be looked up.
    gpointer bin = g_type_class_ref(GST_TYPE_BIN);
    const guint signal = g_signal_lookup("element-added", GST_TYPE_BIN);
    if (signal != 0)
        g_signal_add_emission_hook(signal, 0, onElementAdded, nullptr, nullptr);
    g_type_class_unref(bin);
    return signal != 0;
}

MadePlayerElements takeMadePlayerElements() {
    MadePlayerElements made;
    if (t_pipeline)
        made.pipeline = GST_ELEMENT(gst_object_ref(std::exchange(t_pipeline, nullptr)));
    if (t_audioOutput)
        made.audioOutput = GST_ELEMENT(gst_object_ref(std::exchange(t_audioOutput, nullptr)));
    return made;
}

void forgetMadePlayerElements() {
    t_pipeline = nullptr;
    t_audioOutput = nullptr;
}

void preparePlayerPipelinesInBackground() {
    QThreadPool::globalInstance()->start([] { tunePlayerPipelines(); });
}

} // namespace tc::ui
