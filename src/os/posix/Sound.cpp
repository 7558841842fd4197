#include "os/Sound.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vt::os {

namespace {

// How long starting a sound waits for its pipeline to preroll. A sink that
// cannot start in that time (a hung sound server) refuses the sound instead
// of blocking the user-interface thread for good.
constexpr auto PrerollTimeout = std::chrono::seconds(5);

bool InitGStreamer() {
    static const bool initialized = gst_init_check(nullptr, nullptr, nullptr) != FALSE;
    return initialized;
}

struct TUnrefGstObject {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
using TElementRef = std::unique_ptr<GstElement, TUnrefGstObject>;
using TBusRef = std::unique_ptr<GstBus, TUnrefGstObject>;

// One sound: giostreamsrc over a private copy of the image -> wavparse ->
// audioconvert -> audioresample -> sink. The pipeline's bus is served by a
// sync handler on whichever thread posts, so no GLib main loop is needed.
// Looping uses segment seeks: at the end of each pass wavparse posts
// segment-done instead of EOS, and the handler seeks it back to the start
// from its own streaming thread, without a gap.
class TPlayback {
public:
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;
    // Tears the pipeline down; when it returns no GStreamer thread reads the
    // copy any more and no callback refers to this object.
    ~TPlayback();

    // Builds the pipeline around sink (added with a reference of its own),
    // waits for it to preroll and sets it playing. Null when the sound was
    // refused: an element is missing, the data is not a WAV that wavparse
    // reads, or the sink cannot start.
    static std::unique_ptr<TPlayback> Start(const std::uint8_t* image, std::size_t size, bool loop, GstElement* sink);

private:
    explicit TPlayback(bool loop) : FLoop(loop) {}
    bool Build(const std::uint8_t* image, std::size_t size, GstElement* sink);
    bool Run();
    GstElement* Add(const char* factory);
    void MarkPrerolled(bool failed);
    void Restart();

    static void OnPadAdded(GstElement* element, GstPad* pad, gpointer self);
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    const bool FLoop;
    TElementRef FPipeline;
    GstElement* FParser = nullptr;     // owned by FPipeline
    GstElement* FConverter = nullptr;  // owned by FPipeline
    bool FBusHandled = false;

    std::mutex FStateMutex;
    std::condition_variable FStateChanged;
    bool FPrerolled = false;
    bool FFailed = false;

    // Held while a loop pass restarts; the destructor takes it to end the
    // restarts before the pipeline goes down (a seek racing the shutdown could
    // restart wavparse's task while it is being stopped). Recursive because a
    // seek posts messages to the same handler on the same thread.
    std::recursive_mutex FLoopMutex;
    bool FStopping = false;
};

TPlayback::~TPlayback() {
    {
        std::lock_guard<std::recursive_mutex> lock(FLoopMutex);
        FStopping = true;
    }
    if (!FPipeline) return;
    gst_element_set_state(FPipeline.get(), GST_STATE_NULL);
    if (FBusHandled) {
        TBusRef bus(gst_pipeline_get_bus(GST_PIPELINE(FPipeline.get())));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    if (FParser != nullptr) g_signal_handlers_disconnect_by_data(FParser, this);
}

std::unique_ptr<TPlayback> TPlayback::Start(const std::uint8_t* image, std::size_t size, bool loop,
                                            GstElement* sink) {
    std::unique_ptr<TPlayback> playback(new TPlayback(loop));
    if (!playback->Build(image, size, sink) || !playback->Run()) return nullptr;
    return playback;
}

GstElement* TPlayback::Add(const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (element != nullptr) gst_bin_add(GST_BIN(FPipeline.get()), element);
    return element;
}

bool TPlayback::Build(const std::uint8_t* image, std::size_t size, GstElement* sink) {
    FPipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
    GstElement* source = Add("giostreamsrc");
    FParser = Add("wavparse");
    FConverter = Add("audioconvert");
    GstElement* resampler = Add("audioresample");
    if (source == nullptr || FParser == nullptr || FConverter == nullptr || resampler == nullptr) return false;
    if (!gst_bin_add(GST_BIN(FPipeline.get()), sink)) return false;

    // A seekable memory stream lets wavparse pull (random access), which it
    // needs for segment seeks.
    GBytes* bytes = g_bytes_new(image, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    g_object_set(source, "stream", stream, nullptr);
    g_object_unref(stream);

    if (!gst_element_link(source, FParser) || !gst_element_link_many(FConverter, resampler, sink, nullptr))
        return false;
    // wavparse has an always source pad; older releases add it once they
    // have read the header.
    if (!gst_element_link(FParser, FConverter))
        g_signal_connect(FParser, "pad-added", G_CALLBACK(OnPadAdded), this);

    TBusRef bus(gst_pipeline_get_bus(GST_PIPELINE(FPipeline.get())));
    gst_bus_set_sync_handler(bus.get(), OnBusMessage, this, nullptr);
    FBusHandled = true;
    return true;
}

bool TPlayback::Run() {
    const GstStateChangeReturn paused = gst_element_set_state(FPipeline.get(), GST_STATE_PAUSED);
    if (paused == GST_STATE_CHANGE_FAILURE) return false;
    if (paused == GST_STATE_CHANGE_ASYNC) {
        std::unique_lock<std::mutex> lock(FStateMutex);
        if (!FStateChanged.wait_for(lock, PrerollTimeout, [this] { return FPrerolled || FFailed; })) return false;
        if (FFailed) return false;
    }
    if (FLoop) {
        const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT);
        if (!gst_element_seek(FPipeline.get(), 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE,
                              GST_CLOCK_TIME_NONE))
            return false;
    }
    return gst_element_set_state(FPipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void TPlayback::MarkPrerolled(bool failed) {
    {
        std::lock_guard<std::mutex> lock(FStateMutex);
        (failed ? FFailed : FPrerolled) = true;
    }
    FStateChanged.notify_all();
}

void TPlayback::Restart() {
    std::lock_guard<std::recursive_mutex> lock(FLoopMutex);
    if (FStopping) return;
    gst_element_seek(FParser, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_SEGMENT, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE,
                     GST_CLOCK_TIME_NONE);
}

void TPlayback::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* playback = static_cast<TPlayback*>(self);
    GstPad* target = gst_element_get_static_pad(playback->FConverter, "sink");
    if (!gst_pad_is_linked(target)) gst_pad_link(pad, target);
    gst_object_unref(target);
}

GstBusSyncReply TPlayback::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    auto* playback = static_cast<TPlayback*>(self);
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(playback->FPipeline.get());
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ASYNC_DONE:
            if (fromPipeline) playback->MarkPrerolled(false);
            break;
        case GST_MESSAGE_ERROR:
            playback->MarkPrerolled(true);
            break;
        case GST_MESSAGE_SEGMENT_DONE:
            // The pipeline posts it once every element that started the
            // segment has finished it.
            if (fromPipeline && playback->FLoop) playback->Restart();
            break;
        default:
            break;
    }
    // Nobody pops this bus: dropping every message keeps it from growing.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

struct TSoundState {
    std::mutex Mutex;
    TAudioSinkFactory SinkFactory;
    std::unique_ptr<TPlayback> Current;
};

// Never destroyed: tearing a pipeline down during static destruction could
// race GStreamer's threads at exit.
TSoundState& State() {
    static auto* state = new TSoundState;
    return *state;
}

}  // namespace

bool PlayWavFromMemory(const std::uint8_t* image, std::size_t size, bool loop) {
    TSoundState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex);
    if (image == nullptr || size == 0) return false;
    state.Current.reset();
    if (!InitGStreamer()) return false;
    GstElement* made = state.SinkFactory ? state.SinkFactory() : gst_element_factory_make("autoaudiosink", nullptr);
    if (made == nullptr) return false;
    const TElementRef sink(GST_ELEMENT(gst_object_ref_sink(made)));
    state.Current = TPlayback::Start(image, size, loop, sink.get());
    return state.Current != nullptr;
}

bool StopSound() {
    TSoundState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex);
    state.Current.reset();
    return true;
}

TAudioSinkFactory SetAudioSinkFactory(TAudioSinkFactory factory) {
    TSoundState& state = State();
    std::lock_guard<std::mutex> lock(state.Mutex);
    std::swap(state.SinkFactory, factory);
    return factory;
}

}  // namespace vt::os
