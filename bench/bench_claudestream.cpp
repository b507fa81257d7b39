// Parse rate of a 100,000-line stream-json session of the Claude Code tool through
// AgentStreamParser (64 KiB chunks, as the child's output arrives), against a plain Qt JSON
// parse of the same lines in the same run: the parser's floor.

#include "backends/claude/agentstreamparser.h"

#include <QJsonDocument>
#include <QList>
#include <QString>

#include <benchmark/benchmark.h>

using namespace kestrune;

static constexpr int lineCount = 100000;

// A session's mix: mostly streamed text deltas, with message frames, assistant snapshots, tool
// calls and their results, and a result line per turn.
static const QByteArray &sessionText()
{
    static const QByteArray text = [] {
        QByteArray text;
        int line = 0;
        const auto add = [&](const QByteArray &json) {
            text += json;
            text += '\n';
            ++line;
        };
        add(R"({"type":"system","subtype":"init","session_id":"b2c4","model":"claude-opus-4-7","tools":["Read","Write","Edit","Bash","Grep","Glob"],"claude_code_version":"2.1.351","permissionMode":"default"})");
        for (int turn = 0; line < lineCount; ++turn) {
            const QByteArray id = "msg_" + QByteArray::number(turn);
            add(R"({"type":"stream_event","event":{"type":"message_start","message":{"id":")" + id
                + R"(","usage":{"input_tokens":1200,"cache_read_input_tokens":48000}}}})");
            add(R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}})");
            for (int delta = 0; delta < 40 && line < lineCount; ++delta)
                add(R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking at the parser, the split keeps the tail )"
                    + QByteArray::number(delta) + R"( \u00e9 \"quoted\""}}})");
            add(R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})");
            add(R"({"type":"assistant","message":{"id":")" + id
                + R"(","content":[{"type":"text","text":"Let me read the file."},{"type":"tool_use","id":"toolu_)"
                + QByteArray::number(turn)
                + R"(","name":"Read","input":{"file_path":"/work/src/parser.cpp","limit":400}}],"stop_reason":"tool_use"}})");
            add(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_)"
                + QByteArray::number(turn) + R"(","content":")" + QByteArray(900, 'x') + R"("}]}})");
            add(R"({"type":"stream_event","event":{"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":312}}})");
            add(R"({"type":"stream_event","event":{"type":"message_stop"}})");
            add(R"({"type":"result","subtype":"success","session_id":"b2c4","total_cost_usd":1.25,"duration_ms":8200,"is_error":false,"result":"Done.","usage":{"input_tokens":1200,"output_tokens":312}})");
        }
        return text;
    }();
    return text;
}

static void BM_StreamParser(benchmark::State &state)
{
    const QString text = QString::fromUtf8(sessionText());
    constexpr qsizetype chunk = 64 * 1024;
    qsizetype events = 0;
    for (auto _ : state) {
        AgentStreamParser parser;
        for (qsizetype offset = 0; offset < text.size(); offset += chunk)
            events += parser.parse(text.mid(offset, chunk)).size();
        events += parser.flush().size();
    }
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(state.iterations() * sessionText().size());
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * lineCount,
                                                 benchmark::Counter::kIsRate);
}

static void BM_PlainJSONParse(benchmark::State &state)
{
    const QList<QByteArray> lines = sessionText().split('\n');
    qsizetype objects = 0;
    for (auto _ : state) {
        for (const QByteArray &line : lines)
            objects += QJsonDocument::fromJson(line).isObject();
    }
    benchmark::DoNotOptimize(objects);
    state.SetBytesProcessed(state.iterations() * sessionText().size());
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * lineCount,
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StreamParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJSONParse)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
