// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-bench: what the plugin costs beside the least work its job needs, measured in one run.
//
//   ReplyHandling/N   a values reply for N wallboxes: parsed as NetworkHandler does and handed to
//                     the plugin's mapping through NetworkHandler::valuesReceived, all state
//                     writes included (the host core's listeners on them too).
//   ReplyParseFloor/N only QJsonDocument::fromJson of the same body.
//   PollTick/N        one 2 s poll with a limit pending for every wallbox: the limits request and
//                     the values request built and handed to the network layer (post() returned).
//                     Queuing the limits beforehand and the replies afterwards are not timed.
//   PollSerialiseFloor/N  only serialising the same two request bodies.
//
// The figures are CPU time of the benchmark thread; tools/bench.sh turns them into ratios.
#include "benchfleet.h"
#include "networkhandler.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>
#include <memory>

namespace {

// One fleet at a time: the harness keeps process-wide state (environment, message handler).
std::unique_ptr<BenchFleet> currentFleet;

BenchFleet *fleetFor(benchmark::State &state)
{
    const int count = int(state.range(0));
    if (currentFleet && currentFleet->wallboxCount() == count)
        return currentFleet.get();
    currentFleet.reset();
    QString error;
    currentFleet = BenchFleet::create(count, &error);
    if (!currentFleet)
        state.SkipWithError(qPrintable(error));
    return currentFleet.get();
}

void ReplyParseFloor(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    const QByteArray bodies[2] = {fleet->valuesReply(0), fleet->valuesReply(1)};
    int i = 0;
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bodies[i++ & 1]);
        benchmark::DoNotOptimize(document);
    }
    state.counters["wallboxes"] = state.range(0);
    state.SetBytesProcessed(int64_t(state.iterations()) * bodies[0].size());
}

void ReplyHandling(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    NetworkHandler *handler = fleet->networkHandler();
    const QByteArray bodies[2] = {fleet->valuesReply(0), fleet->valuesReply(1)};
    // The same steps as the values reply handler of NetworkHandler, without the socket.
    auto handle = [handler](const QByteArray &body) {
        const QJsonObject reply = QJsonDocument::fromJson(body).object();
        emit handler->valuesReceived(reply.value(QStringLiteral("values")).toObject());
    };
    handle(bodies[0]);
    const double before = fleet->firstWallboxPower();
    handle(bodies[1]);
    if (before <= 0 || fleet->firstWallboxPower() <= 0 || fleet->firstWallboxPower() == before) {
        state.SkipWithError("the two replies do not write the states they should");
        return;
    }
    int i = 0;
    for (auto _ : state)
        handle(bodies[i++ & 1]);
    state.counters["wallboxes"] = state.range(0);
}

void PollSerialiseFloor(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    const QJsonObject limits = fleet->limitsBody();
    const QJsonObject values = fleet->valuesRequestBody();
    for (auto _ : state) {
        QByteArray limitsText = QJsonDocument(limits).toJson(QJsonDocument::Indented);
        QByteArray valuesText = QJsonDocument(values).toJson(QJsonDocument::Indented);
        benchmark::DoNotOptimize(limitsText);
        benchmark::DoNotOptimize(valuesText);
    }
    state.counters["wallboxes"] = state.range(0);
}

void PollTick(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    if (!fleet->actOnce()) {
        state.SkipWithError("the action that keeps the limit refresh active failed");
        return;
    }
    // Replies are let in after every few ticks, so that requests never pile up; their round
    // trips (not timed) overlap on the network layer's parallel connections.
    constexpr int ticksPerBatch = 6;
    int seen = fleet->valuesSeen();
    int ticks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool queued = fleet->queueLimits();
        state.ResumeTiming();
        if (!queued) {
            state.SkipWithError("the refresh did not queue a limit for every wallbox");
            break;
        }
        const bool ticked = fleet->tick();
        state.PauseTiming();
        bool answered = ticked;
        if (answered && ++ticks % ticksPerBatch == 0) {
            answered = fleet->waitForValues(seen + ticksPerBatch);
            seen = fleet->valuesSeen();
        }
        state.ResumeTiming();
        if (!answered) {
            state.SkipWithError("the poll's values reply did not arrive");
            break;
        }
    }
    state.counters["wallboxes"] = state.range(0);
}

} // namespace

BENCHMARK(ReplyParseFloor)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplyHandling)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(PollSerialiseFloor)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);
// Each iteration waits for a real HTTP round trip outside the timing: a fixed count keeps it short.
BENCHMARK(PollTick)->Arg(1)->Arg(8)->Arg(32)->Iterations(120)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("UBRA_SOURCE_DIR"))
        qputenv("UBRA_SOURCE_DIR", UBRA_SOURCE_DIR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentFleet.reset();
    return 0;
}
