/*
 * Benchmarks the dictation path: the level meter over one capture buffer, the Pocketsphinx
 * recogniser decoding a recorded file, and the cost of a fresh recogniser's first request. Each
 * recognition pass creates a request and starts a task with a callback. It then appends the audio
 * in capture-sized buffers, ends the audio, and blocks on a condition variable until the callback
 * reports a final result or an error.
 */
#include "control/dictationservice.h"
#include "platform/speechrecogniser_pocketsphinx.h"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>

namespace {

std::vector<qint16> recording()
{
    std::ifstream file("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
    std::vector<qint16> samples;
    // Reads native-order 16-bit samples until a read fails, dropping a trailing odd byte; a
    // missing file gives an empty vector, which the recording benchmark turns into a skip.
    for (qint16 sample; file.read(reinterpret_cast<char*>(&sample), sizeof sample);)
        samples.push_back(sample);
    return samples;
}

// The meter's work for one captured buffer, on the capture thread.
void BM_DictationLevel(benchmark::State& state)
{
    // A fixed seed keeps the measured buffer the same from run to run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-8000, 8000);
    std::vector<qint16> buffer(AudioInput::tapFrameCount);
    for (qint16& value : buffer)
        value = qint16(sample(random));
    for (auto _ : state)
        benchmark::DoNotOptimize(dictationLevel(AudioSamples(buffer)));
    state.SetItemsProcessed(state.iterations() * qint64(buffer.size()));
}
BENCHMARK(BM_DictationLevel);

// Decoding a 2.8 s recording from its first buffer to its final result, with a decoder already loaded.
void BM_RecogniseRecording(benchmark::State& state)
{
    const std::vector<qint16> audio = recording();
    if (audio.empty()) {
        state.SkipWithError("goforward.raw is missing");
        return;
    }
    PocketsphinxRecogniser recogniser;
    QString heard;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        // `heard` and `ended` are shared with this waiting thread, so the callback touches them
        // only under the mutex; interim results update the transcription without ending the wait.
        const auto request = recogniser.createRequest();
        const auto task = recogniser.recognitionTask(
            request, [&](std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
                std::lock_guard lock(mutex);
                if (result)
                    heard = result->bestTranscription;
                ended = ended || error || (result && result->isFinal);
                done.notify_one();
            });
        // Cuts the audio as capture would deliver it: 10 samples with a buffer of 4 go in as 4, 4
        // and 2.
        for (size_t at = 0; at < audio.size(); at += AudioInput::tapFrameCount)
            request->append(AudioSamples(audio).subspan(at, std::min<size_t>(AudioInput::tapFrameCount, audio.size() - at)));
        request->endAudio();
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return ended; });
    }
    // Audio seconds fed over all iterations, as a rate over elapsed time; above 1 means faster
    // than real time.
    state.counters["audio_seconds_per_second"] = benchmark::Counter(
        double(audio.size()) / AudioInput::sampleRate * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(heard.toStdString());
}
// Real time, because the decoding is waited for rather than done on the measured thread.
BENCHMARK(BM_RecogniseRecording)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Loading the model, which the recogniser does once and then keeps.
void BM_LoadModel(benchmark::State& state)
{
    const std::vector<qint16> audio(AudioInput::tapFrameCount, 0);
    for (auto _ : state) {
        // Constructed inside the loop so that every iteration pays for a new recogniser; one
        // buffer of silence, and any callback at all, completes the pass.
        PocketsphinxRecogniser recogniser;
        std::mutex mutex;
        std::condition_variable done;
        bool ended = false;
        const auto request = recogniser.createRequest();
        const auto task = recogniser.recognitionTask(
            request, [&](std::optional<SpeechRecognitionResult>, std::optional<SpeechRecognitionError>) {
                std::lock_guard lock(mutex);
                ended = true;
                done.notify_one();
            });
        request->append(AudioSamples(audio));
        request->endAudio();
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return ended; });
    }
}
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
