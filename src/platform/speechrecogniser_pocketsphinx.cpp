/*
 * Runs offline recognition with pocketsphinx. Each request is a locked buffer that a capture
 * thread fills, and each task is a pool worker that drains that buffer into a decoder and hands
 * partial and final text to the handler. Only one task can claim a given request. A cancel is a
 * flag the worker checks while waiting and between slices. One idle decoder is kept for the next
 * task and any extra one is freed, with all loading and freeing under a process-wide lock.
 */
#include "platform/speechrecogniser_pocketsphinx.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace {

// Samples handed to the decoder at a time: small enough for partial results to flow and a cancel to
// be seen promptly.
constexpr size_t decodeSliceSamples = 1024;

// Loading and freeing decoders touches sphinxbase's process-wide state.
std::mutex& decoderLifeMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

class PocketsphinxRequest : public SpeechRecognitionRequest
{
public:
    void append(AudioSamples samples) override
    {
        std::lock_guard lock(m_mutex);
        // Audio that arrives after the end or a cancel is dropped.
        if (m_ended || m_cancelled)
            return;
        m_pending.insert(m_pending.end(), samples.begin(), samples.end());
        m_wake.notify_one();
    }

    void endAudio() override
    {
        std::lock_guard lock(m_mutex);
        // Audio already buffered is still handed out: waitForAudio reports the end only once the
        // buffer is empty.
        m_ended = true;
        m_wake.notify_one();
    }

    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_wake.notify_one();
    }

    // Atomic, so the decode loop polls it between slices without taking the mutex.
    bool isCancelled() const { return m_cancelled; }

    // Claims the request for one task; false when a task already has it.
    bool claim() { return !m_claimed.exchange(true); }

    enum class Next { audio, ended, cancelled };

    // Waits for audio, the end of audio or a cancel; moves the audio received so far into `audio`.
    Next waitForAudio(std::vector<qint16>& audio)
    {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wake-ups; a cancel wins even over buffered audio.
        m_wake.wait(lock, [this] { return m_cancelled || m_ended || !m_pending.empty(); });
        if (m_cancelled)
            return Next::cancelled;
        if (m_pending.empty())
            return Next::ended;
        audio.clear();
        // Swapping with the cleared vector hands over the whole buffer and leaves it empty for the
        // capture thread.
        audio.swap(m_pending);
        return Next::audio;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<qint16> m_pending;
    bool m_ended = false;
    std::atomic<bool> m_cancelled = false;
    std::atomic<bool> m_claimed = false;
};

namespace {

class PocketsphinxTask : public SpeechRecognitionTask
{
public:
    explicit PocketsphinxTask(std::shared_ptr<PocketsphinxRequest> request) : m_request(std::move(request)) {}
    void cancel() override { m_request->cancel(); }

private:
    std::shared_ptr<PocketsphinxRequest> m_request;
};

bool modelInstalled(const QString& directory)
{
    const QDir model(directory);
    return QFileInfo(model.filePath("en-us/mdef")).isFile() && QFileInfo(model.filePath("en-us.lm.bin")).isFile()
        && QFileInfo(model.filePath("cmudict-en-us.dict")).isFile();
}

ps_decoder_t* loadDecoder(const QString& directory)
{
    const QDir model(directory);
    const QByteArray acousticModel = QFile::encodeName(model.filePath("en-us"));
    const QByteArray languageModel = QFile::encodeName(model.filePath("en-us.lm.bin"));
    const QByteArray dictionary = QFile::encodeName(model.filePath("cmudict-en-us.dict"));

    std::lock_guard lock(decoderLifeMutex());
    static std::once_flag quiet;
    // Sets the library's log stream once per process, under the same lock as decoder loading.
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel.constData(), "-lm",
                                   languageModel.constData(), "-dict", dictionary.constData(), nullptr);
    // A null config here, or a null decoder from ps_init below, reaches decode as a load failure.
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);   // the decoder keeps its own reference
    return decoder;
}

void freeDecoder(ps_decoder_t* decoder)
{
    if (!decoder)
        return;
    std::lock_guard lock(decoderLifeMutex());
    ps_free(decoder);
}

QString hypothesis(ps_decoder_t* decoder)
{
    const char* text = ps_get_hyp(decoder, nullptr);
    return text ? QString::fromUtf8(text) : QString();
}

SpeechRecognitionError cancelledError()
{
    return {speechRecognitionCancelledCode, QStringLiteral("Speech recognition was cancelled")};
}

} // namespace

QString PocketsphinxRecogniser::standardModelDirectory()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

std::unique_ptr<SpeechRecogniser> createSpeechRecogniser(const QString& locale)
{
    // The one model the system ships is American English.
    if (locale != QLatin1String("en-US"))
        return nullptr;
    // Made even when the model is not installed; isAvailable and requestAuthorization report that
    // to callers.
    return std::make_unique<PocketsphinxRecogniser>();
}

PocketsphinxRecogniser::PocketsphinxRecogniser(const QString& modelDirectory) : m_modelDirectory(modelDirectory)
{
    // Every task holds a worker for its whole run; a few cover a run and the cancelled runs before it.
    m_workers.setMaxThreadCount(4);
}

PocketsphinxRecogniser::~PocketsphinxRecogniser()
{
    {
        // Cancelling every live request wakes each worker blocked in waitForAudio, so waitForDone
        // can return. Only after that is the idle decoder freed, since finishing workers hand
        // theirs back into m_idleDecoder.
        std::lock_guard lock(m_mutex);
        for (const auto& weak : m_requests)
            if (const auto request = weak.lock())
                request->cancel();
    }
    m_workers.waitForDone();
    freeDecoder(m_idleDecoder);
}

void PocketsphinxRecogniser::requestAuthorization(std::function<void(bool authorised)> answer)
{
    answer(modelInstalled(m_modelDirectory));
}

bool PocketsphinxRecogniser::isAvailable() const
{
    return modelInstalled(m_modelDirectory);
}

std::shared_ptr<SpeechRecognitionRequest> PocketsphinxRecogniser::createRequest()
{
    auto request = std::make_shared<PocketsphinxRequest>();
    std::lock_guard lock(m_mutex);
    // Expired entries are pruned on each creation; weak pointers let a request die with its last
    // owner.
    std::erase_if(m_requests, [](const auto& weak) { return weak.expired(); });
    m_requests.push_back(request);
    return request;
}

std::unique_ptr<SpeechRecognitionTask> PocketsphinxRecogniser::recognitionTask(
    std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler)
{
    auto ours = std::dynamic_pointer_cast<PocketsphinxRequest>(request);
    Q_ASSERT_X(ours, "PocketsphinxRecogniser", "the request was not created by this recogniser");
    // A foreign request, or a second task for an already claimed one, gets no task.
    if (!ours || !ours->claim())
        return nullptr;
    // The lambda holds its own shared_ptr, so the request lives until decode returns; a task
    // started while four are running waits for a free worker.
    m_workers.start([this, ours, handler = std::move(handler)] { decode(ours, handler); });
    return std::make_unique<PocketsphinxTask>(ours);
}

void PocketsphinxRecogniser::decode(const std::shared_ptr<PocketsphinxRequest>& request, const ResultHandler& handler)
{
    ps_decoder_t* decoder = takeDecoder();
    // A cancel that came before a decoder was in hand ends the task here, without starting an
    // utterance.
    if (request->isCancelled()) {
        returnDecoder(decoder);
        handler(std::nullopt, cancelledError());
        return;
    }
    // returnDecoder ignores a null decoder, so a failed load and a failed start share this path
    // with error code 1.
    if (!decoder || ps_start_utt(decoder) < 0) {
        returnDecoder(decoder);
        handler(std::nullopt, SpeechRecognitionError{1, QStringLiteral("Speech recognition could not load its model")});
        return;
    }

    QString reported;
    std::vector<qint16> audio;
    PocketsphinxRequest::Next next = PocketsphinxRequest::Next::audio;
    bool failed = false;
    while (!failed && (next = request->waitForAudio(audio)) == PocketsphinxRequest::Next::audio) {
        // Slicing keeps partial results flowing: 2500 samples go in as 1024, 1024 and 452, with a
        // hypothesis check after each. A cancel stops the slicing, and the next waitForAudio then
        // returns cancelled.
        for (size_t at = 0; at < audio.size() && !request->isCancelled(); at += decodeSliceSamples) {
            const size_t count = std::min(decodeSliceSamples, audio.size() - at);
            if (ps_process_raw(decoder, audio.data() + at, count, FALSE, FALSE) < 0) {
                failed = true;
                break;
            }
            const QString text = hypothesis(decoder);
            if (!text.isEmpty() && text != reported) {
                reported = text;
                handler(SpeechRecognitionResult{text, false}, std::nullopt);
            }
        }
    }
    // The utterance is ended on every path, so the decoder kept for reuse is never left inside
    // one.
    const bool ended = ps_end_utt(decoder) >= 0;
    const QString finalText = hypothesis(decoder);
    returnDecoder(decoder);

    // A failure takes precedence over a cancel; otherwise the final text, which may be empty, ends
    // the task.
    if (failed || !ended)
        handler(std::nullopt, SpeechRecognitionError{2, QStringLiteral("Speech recognition failed")});
    else if (next == PocketsphinxRequest::Next::cancelled)
        handler(std::nullopt, cancelledError());
    else
        handler(SpeechRecognitionResult{finalText, true}, std::nullopt);
}

ps_decoder_s* PocketsphinxRecogniser::takeDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        // Reuses the one idle decoder if there is one; otherwise the model is loaded outside
        // m_mutex, so other callers are not held up while it loads.
        if (m_idleDecoder)
            return std::exchange(m_idleDecoder, nullptr);
    }
    return loadDecoder(m_modelDirectory);
}

void PocketsphinxRecogniser::returnDecoder(ps_decoder_s* decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Only one decoder is kept idle; one returned while another is already kept, as when tasks
        // ran together, is freed.
        if (!m_idleDecoder) {
            m_idleDecoder = decoder;
            return;
        }
    }
    freeDecoder(decoder);
}
