// SPDX-License-Identifier: GPL-3.0-or-later
// ubra-bench: what the plugin costs inside the platform's thing manager beside the least work
// its job needs, measured in one run.
//
//   ReplyParseFloor/N   only QJsonDocument::fromJson of a values reply for N wallboxes.
//   ReplyMapping/N      the same body parsed as NetworkHandler does and handed to the plugin's
//                       mapping through NetworkHandler::valuesReceived, every state written
//                       through libnymea's Thing, with the core's listener cut off: the plugin's
//                       own share.
//   StateWrites/N       only the state writes of that mapping, by name through libnymea's Thing,
//                       with the core's listener cut off: what the platform's API costs for
//                       them at least.
//   ReplyHandling/N     the same with the core listening, as in nymead: cached states written to
//                       the state cache file, logged states handed to the log engine.
//   ReplyUnlogged/N     the same with the states' logging off (Integrations.SetStateLogging):
//                       the core's cost without the log engine.
//   PollTick/N          one 2 s poll with a limit pending for every wallbox: the limits request
//                       and the values request built and handed to the network layer (post()
//                       returned). Queuing the limits beforehand and the replies afterwards are
//                       not timed; the replies are handled with the core's listener cut off, so
//                       that the untimed part stays short.
//   PollSerialiseFloor/N  only serialising the same two request bodies.
//
// Ratios are only stable on a shared machine when floor and measured figure are taken close
// together, so every measured benchmark runs right after a floor of its own, in many short pairs
// (--pairs, default 30, of --pair_time seconds, default 0.2); tools/bench.sh takes each pair's
// ratio and reports their median and spread. StateWrites follows each ReplyMapping, so that a
// pair also tells what of the mapping is the plugin's own code. ReplyHandling and ReplyUnlogged,
// which cost far more time per iteration, take every third pair each. The pairs run in rounds
// of three pairs of every size, so that the growth with the wallbox count that tools/bench.sh takes
// from the three sizes' medians compares figures measured over the same minutes. The
// figures are CPU time of the benchmark thread.
#include "benchfleet.h"
#include "networkhandler.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    state.counters["wallboxes"] = double(state.range(0));
}

enum class CoreWork { None, All, Unlogged };

// The same steps as the values reply handler of NetworkHandler, without the socket.
void handleReply(NetworkHandler *handler, const QByteArray &body)
{
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    emit handler->valuesReceived(reply.value(QStringLiteral("values")).toObject());
}

void replyBenchmark(benchmark::State &state, CoreWork work)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    fleet->setCoreListening(work != CoreWork::None);
    if (!fleet->setStateLogging(work != CoreWork::Unlogged)) {
        state.SkipWithError("the core refused to switch the states' logging");
        return;
    }
    NetworkHandler *handler = fleet->networkHandler();
    const QByteArray bodies[2] = {fleet->valuesReply(0), fleet->valuesReply(1)};
    auto handle = [handler](const QByteArray &body) { handleReply(handler, body); };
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
    state.counters["wallboxes"] = double(state.range(0));
}

void ReplyMapping(benchmark::State &state) { replyBenchmark(state, CoreWork::None); }

void StateWrites(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    fleet->setCoreListening(false);
    int i = 0;
    for (auto _ : state)
        fleet->writeStates(i++ & 1);
    state.counters["wallboxes"] = double(state.range(0));
}
void ReplyHandling(benchmark::State &state) { replyBenchmark(state, CoreWork::All); }
void ReplyUnlogged(benchmark::State &state) { replyBenchmark(state, CoreWork::Unlogged); }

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
    state.counters["wallboxes"] = double(state.range(0));
}

void PollTick(benchmark::State &state)
{
    BenchFleet *fleet = fleetFor(state);
    if (!fleet)
        return;
    fleet->setCoreListening(false);
    if (!fleet->limitEveryWallbox()) {
        state.SkipWithError("the actions that give every wallbox a limit to repeat failed");
        return;
    }
    // Each tick's reply is let in before the next tick: NetworkHandler drops a values answer that
    // a later request's answer overtook, so replies of several ticks in flight would not all
    // arrive.
    int seen = fleet->valuesSeen();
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
        const bool answered = ticked && fleet->waitForValues(++seen);
        state.ResumeTiming();
        if (!answered) {
            state.SkipWithError("the poll's values reply did not arrive");
            break;
        }
    }
    state.counters["wallboxes"] = double(state.range(0));
}

// Each PollTick iteration waits for a real HTTP round trip outside the timing: a fixed count
// keeps a pair short.
constexpr int pollTickIterations = 60;
// Pairs of each size in one round.
constexpr int pairsPerRound = 3;

// Rounds of all three sizes, so that the growth from 1 to 8 to 32 wallboxes compares figures
// taken over the same minutes: with one size after the other, minutes apart, what the shared
// machine did meanwhile went into it (1.21, 1.04 and 1.32 in three runs on an unchanged plugin). The sizes run 1, 8, 32 in even rounds and 32, 8, 1 in odd ones, so
// that a machine getting steadily faster or slower tilts the rounds both ways; and a round's
// last size is the next one's first, which saves setting that fleet up again.
void registerRounds(int pairs, double pairTime)
{
    using Function = void (*)(benchmark::State &);
    auto add = [pairTime](const char *name, Function function, int wallboxes, int round, int pair, int iterations = 0) {
        const std::string fullName = std::string(name) + "/" + std::to_string(wallboxes) + "/round:" + std::to_string(round)
                + "/pair:" + std::to_string(pair);
        benchmark::internal::Benchmark *benchmark = benchmark::RegisterBenchmark(fullName.c_str(), function);
        benchmark->Arg(wallboxes)->Unit(benchmark::kMicrosecond);
        if (iterations > 0)
            benchmark->Iterations(iterations);
        else
            benchmark->MinTime(pairTime);
    };
    const int rounds = (pairs + pairsPerRound - 1) / pairsPerRound;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<int> sizes = round % 2 == 0 ? std::vector<int>{1, 8, 32} : std::vector<int>{32, 8, 1};
        for (int wallboxes : sizes) {
            const int firstPair = round * pairsPerRound;
            const int endPair = std::min(pairs, firstPair + pairsPerRound);
            for (int pair = firstPair; pair < endPair; ++pair) {
                add("ReplyParseFloor", ReplyParseFloor, wallboxes, round, pair);
                add("ReplyMapping", ReplyMapping, wallboxes, round, pair);
                add("StateWrites", StateWrites, wallboxes, round, pair);
                if (pair % 3 == 0) {
                    add("ReplyParseFloor", ReplyParseFloor, wallboxes, round, pair);
                    add("ReplyHandling", ReplyHandling, wallboxes, round, pair);
                } else if (pair % 3 == 1) {
                    add("ReplyParseFloor", ReplyParseFloor, wallboxes, round, pair);
                    add("ReplyUnlogged", ReplyUnlogged, wallboxes, round, pair);
                }
            }
            for (int pair = firstPair; pair < endPair; ++pair) {
                add("PollSerialiseFloor", PollSerialiseFloor, wallboxes, round, pair);
                add("PollTick", PollTick, wallboxes, round, pair, pollTickIterations);
            }
        }
    }
}

// --instructions=COUNT, under valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no:
// for each size the instructions of COUNT values replies handled as ReplyMapping handles them,
// and of COUNT poll ticks as PollTick times them, one callgrind dump each, named
// "ReplyMapping/<N>" and "PollTick/<N>". An instruction count does not move with what else the
// machine runs, which the CPU time at 32 wallboxes against 1 and 8 does by more than the growth
// goal allows for; the growth is judged on these counts.
int countInstructions(int count)
{
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "ubra-bench: --instructions counts under valgrind --tool=callgrind "
                             "--instr-atstart=no --collect-atstart=no only\n");
        return 2;
    }
    for (int wallboxes : {1, 8, 32}) {
        QString error;
        const std::unique_ptr<BenchFleet> fleet = BenchFleet::create(wallboxes, &error);
        if (!fleet) {
            std::fprintf(stderr, "ubra-bench: %s\n", qPrintable(error));
            return 1;
        }
        fleet->setCoreListening(false);
        if (!fleet->limitEveryWallbox()) {
            std::fprintf(stderr, "ubra-bench: the actions that give every wallbox a limit failed\n");
            return 1;
        }
        NetworkHandler *handler = fleet->networkHandler();
        const QByteArray bodies[2] = {fleet->valuesReply(0), fleet->valuesReply(1)};
        CALLGRIND_START_INSTRUMENTATION;
        // Once each first: what a state's first write costs more is not the steady state.
        handleReply(handler, bodies[0]);
        handleReply(handler, bodies[1]);
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        for (int i = 0; i < count; ++i)
            handleReply(handler, bodies[i & 1]);
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(("ReplyMapping/" + std::to_string(wallboxes)).c_str());

        int seen = fleet->valuesSeen();
        for (int i = 0; i < count; ++i) {
            if (!fleet->queueLimits()) {
                std::fprintf(stderr, "ubra-bench: the refresh did not queue a limit for every wallbox\n");
                return 1;
            }
            CALLGRIND_TOGGLE_COLLECT;
            const bool ticked = fleet->tick();
            CALLGRIND_TOGGLE_COLLECT;
            if (!ticked || !fleet->waitForValues(++seen)) {
                std::fprintf(stderr, "ubra-bench: the poll's values reply did not arrive\n");
                return 1;
            }
        }
        CALLGRIND_DUMP_STATS_AT(("PollTick/" + std::to_string(wallboxes)).c_str());
        CALLGRIND_STOP_INSTRUMENTATION;
    }
    return 0;
}

// Takes --NAME=VALUE out of argv; false when it is not there.
bool takeOption(int *argc, char **argv, const char *name, std::string *value)
{
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < *argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0)
            continue;
        *value = argv[i] + prefix.size();
        for (int j = i; j + 1 < *argc; ++j)
            argv[j] = argv[j + 1];
        --*argc;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("UBRA_SOURCE_DIR"))
        qputenv("UBRA_SOURCE_DIR", UBRA_SOURCE_DIR);
    int pairs = 30;
    double pairTime = 0.2;
    std::string option;
    if (takeOption(&argc, argv, "pairs", &option))
        pairs = std::atoi(option.c_str());
    if (takeOption(&argc, argv, "pair_time", &option))
        pairTime = std::atof(option.c_str());
    if (pairs < 1 || !(pairTime > 0)) {
        std::fprintf(stderr, "ubra-bench: --pairs takes a positive count, --pair_time positive seconds\n");
        return 2;
    }
    if (takeOption(&argc, argv, "instructions", &option)) {
        const int count = std::atoi(option.c_str());
        if (count < 1) {
            std::fprintf(stderr, "ubra-bench: --instructions takes a positive count\n");
            return 2;
        }
        QCoreApplication app(argc, argv);
        return countInstructions(count);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    registerRounds(pairs, pairTime);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentFleet.reset();
    return 0;
}
