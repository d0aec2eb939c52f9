/*
 * Times TelegramResponse::decode on a getUpdates reply of 0, 1 or 100 updates, built once outside
 * the timed loop so that only decoding is measured.
 */
#include <benchmark/benchmark.h>

#include "control/telegramrecords.h"

// Decoding one getUpdates reply of `n` updates: chat messages that answer another message, and button
// presses, as a busy chat produces them.
static QByteArray getUpdatesReply(int n)
{
    QByteArray body = R"({"ok":true,"result":[)";
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            body += ',';
        // Starting at 100000 gives each update its own update_id and message_id.
        const QByteArray id = QByteArray::number(100000 + i);
        // Even indices give a threaded message that replies to another, and odd ones a button
        // press, so 100 updates hold 50 of each.
        if (i % 2 == 0)
            body += R"({"update_id":)" + id + R"(,"message":{"message_id":)" + id
                    + R"(,"message_thread_id":42,"date":1700000000,"from":{"id":7,"is_bot":false,"first_name":"A"},)"
                      R"("chat":{"id":-1001234567890,"type":"supergroup"},"text":"session-a please run the tests again",)"
                      R"("reply_to_message":{"message_id":5,"chat":{"id":-1001234567890},"text":"done"}}})";
        else
            body += R"({"update_id":)" + id + R"(,"callback_query":{"id":"4382bfdwdsb323b2d9","data":"answer:session-a:1",)"
                      R"("message":{"message_id":9,"chat":{"id":-1001234567890}}}})";
    }
    return body + "]}";
}

static void BM_DecodeGetUpdatesReply(benchmark::State& state)
{
    const QByteArray body = getUpdatesReply(int(state.range(0)));
    for (auto _ : state) {
        auto response = TelegramResponse::decode(body);
        benchmark::DoNotOptimize(response);
    }
    // The byte and update rates let runs of different sizes be compared; with 0 updates the items
    // rate is zero.
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
    state.SetItemsProcessed(qint64(state.iterations()) * state.range(0));
}
// Arg(0) decodes an empty result list.
BENCHMARK(BM_DecodeGetUpdatesReply)->Arg(0)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
