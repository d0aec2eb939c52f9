#pragma once

#include "platform/speechrecogniser.h"

#include <QThreadPool>
#include <mutex>
#include <vector>

struct ps_decoder_s;
class PocketsphinxRequest;

// Offline recognition with pocketsphinx. The model folder holds the acoustic model "en-us", the language
// model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict". Recognition is authorised and available
// while the model is installed. Each task decodes on a worker thread of its own, reporting a partial
// result whenever the best hypothesis changes; loading the model takes a while, so a loaded decoder is
// kept for the next task.
class PocketsphinxRecogniser : public SpeechRecogniser
{
public:
    static QString standardModelDirectory();   // Debian's pocketsphinx-en-us

    explicit PocketsphinxRecogniser(const QString& modelDirectory = standardModelDirectory());
    ~PocketsphinxRecogniser() override;   // cancels running tasks and waits for them

    void requestAuthorization(std::function<void(bool authorised)> answer) override;
    bool isAvailable() const override;
    std::shared_ptr<SpeechRecognitionRequest> createRequest() override;
    std::unique_ptr<SpeechRecognitionTask> recognitionTask(
        std::shared_ptr<SpeechRecognitionRequest> request, ResultHandler handler) override;

private:
    void decode(const std::shared_ptr<PocketsphinxRequest>& request, const ResultHandler& handler);
    ps_decoder_s* takeDecoder();
    void returnDecoder(ps_decoder_s* decoder);

    QString m_modelDirectory;
    std::mutex m_mutex;
    ps_decoder_s* m_idleDecoder = nullptr;
    std::vector<std::weak_ptr<PocketsphinxRequest>> m_requests;
    QThreadPool m_workers;
};
