// SPDX-License-Identifier: GPL-3.0-or-later
#include "soakrun.h"

#include "influxdbprocess.h"
#include "nymeadprocess.h"
#include "rpcclient.h"
#include "thingclasses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>
#include <QUuid>

#include <cstdio>

namespace {

// This count goes to the simulator on its command line and is also what setUp() and backendFresh()
// expect to find in nymead, so both sides follow a change made here.
const int wallboxCount = 32;
// Only the deadlines below are derived from this value: 2 * 2000 + 1000 gives 5000 ms to be fresh,
// and 2000 + 2000 gives 4000 ms for a limit. It is not passed on to nymead or the simulator, so
// changing it does not change how often anything polls.
const int tickMs = 2000;
// "Fresh within two ticks of the backend's return", plus the time one reply and one GetThings take.
const int freshDeadlineMs = 2 * tickMs + 1000;
// An action's limit goes out with the next poll; the simulator has it after at most one tick.
const int limitDeadlineMs = tickMs + 2000;
// Added to limitDeadlineMs when act() waits for a repeated limit, which makes that wait 24000 ms
// instead of 4000 ms.
const int refreshPeriodMs = 20000;
const qint64 rssGrowthLimitKb = 2048;
// Backend connections nymead may hold beyond those at rest: values and limits requests of a
// few ticks that wait for the 10 s transfer timeout.
const int extraSocketLimit = 12;

// Flushes after each line, because stdout is block-buffered when it goes to a pipe or file and
// progress would otherwise show up much later.
void say(const QString &text)
{
    std::printf("soak: %s\n", qPrintable(text));
    std::fflush(stdout);
}

// Searches each file below path for the exact bytes of needle, reading the whole file into memory.
// Hidden has to be asked for, since Qt leaves dot files out by default. The result holds bare file
// names without directories, so equal names from two directories look the same.
QStringList filesContaining(const QString &path, const QByteArray &needle)
{
    QStringList found;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            found.append(QFileInfo(file.fileName()).fileName());
    }
    return found;
}

} // namespace

SoakRun::SoakRun(double minutes, QObject *parent)
    : QObject(parent), m_minutes(minutes)
{
}

// The process has to end here: members are destroyed after this body, and m_sim, a child of this
// object, is deleted only after them by the QObject base.
SoakRun::~SoakRun()
{
    killSim();
}

// Waits in a nested event loop instead of sleeping, so sockets, timers and process signals are
// still handled meanwhile. Slots of this thread can therefore run during any call that waits.
void SoakRun::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before the deadline, so it runs at least once, and once more after the last
// pause. The deadline does not interrupt a condition that is running: a slow one, such as an HTTP
// or RPC call, can make the wait last longer than timeoutMs.
bool SoakRun::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        wait(200);
    }
    return true;
}

// Makes a blocking request to the simulator out of an asynchronous one. A timeout, a refused
// connection or a reply that is not a JSON object gives an empty object, so callers read fields
// with a default that cannot be mistaken for an answer. Without an HTTP response, status becomes
// 0.
QJsonObject SoakRun::admin(const QByteArray &verb, const QString &path, const QJsonObject &body, int *status)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_simPort).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", m_token);
    request.setTransferTimeout(5000);
    QNetworkReply *reply = m_network.sendCustomRequest(request, verb,
                                                       body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Normally the transfer timeout above ends a hanging request first and finished() leaves the
    // loop. This longer timer bounds the wait even if that signal does not come.
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = reply->isFinished() ? QJsonDocument::fromJson(reply->readAll()).object() : QJsonObject();
    // Ends a request that is still running when the 8 s are over; on a finished reply it does
    // nothing. The caller owns the reply, hence the deleteLater().
    reply->abort();
    reply->deleteLater();
    return answer;
}

// Used for the first start and for each restart after a kill. It replaces any earlier process and
// succeeds only if the new one prints its "wallboxes:" line within 15 s, is still running then,
// and reports the expected group.
bool SoakRun::startSim()
{
    killSim();
    delete m_sim;
    m_sim = new QProcess(this);
    m_sim->setProcessChannelMode(QProcess::SeparateChannels);
    // A restart must come back as the same backend: same port, group and secret (a throw-away
    // secret of this run, from a 0600 file so that it shows in no process list), and the same
    // seed for the same wallboxes.
    m_sim->start(QDir(qEnvironmentVariable("UBRA_BIN_DIR")).filePath(QStringLiteral("ubra-sim")),
                 {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_simPort),
                  QStringLiteral("--group"), m_group, QStringLiteral("--secret-file"), m_dir.filePath(QStringLiteral("secret")),
                  QStringLiteral("--token-file"), m_dir.filePath(QStringLiteral("token")),
                  QStringLiteral("--wallboxes"), QString::number(wallboxCount), QStringLiteral("--seed"), QStringLiteral("7"),
                  QStringLiteral("--speed"), QStringLiteral("30"), QStringLiteral("--cars"), QStringLiteral("auto")});
    QByteArray out;
    const bool started = waitUntil([&] {
        // Each read drains the pipe, so the output is collected across polls; the marker may
        // arrive in pieces. An early exit also ends the wait, and the state check after it turns
        // that into a failure without using up the 15 s.
        out += m_sim->readAllStandardOutput();
        return out.contains("wallboxes:") || m_sim->state() == QProcess::NotRunning;
    }, 15000) && m_sim->state() == QProcess::Running;
    if (!started) {
        say(QStringLiteral("the simulator did not start: %1").arg(QString::fromUtf8(m_sim->readAllStandardError())));
        return false;
    }
    QString group, secret;
    // The wait ends as soon as "wallboxes:" is seen, so the group line has to be printed before it
    // or arrive in the same read. The offsets are the prefix lengths: "group: soak-group" cut at 7
    // leaves "soak-group".
    for (const QByteArray &line : out.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(QLatin1String("group: ")))
            group = text.mid(7);
        else if (text.startsWith(QLatin1String("secret: ")))
            secret = text.mid(8);
    }
    // The group must be reported and match. The secret is compared only if the simulator prints
    // one; a missing secret line is accepted.
    if (group != m_group || (!secret.isEmpty() && secret != m_secret)) {
        say(QStringLiteral("the simulator did not take the group or secret"));
        return false;
    }
    return true;
}

// kill() sends SIGKILL, so the simulator gets no chance to close its connections in an orderly
// way, which is what the "simulator killed" fault needs. Waiting for the exit matters because the
// next start listens on the same port. Calling this with no process, or twice, does nothing.
void SoakRun::killSim()
{
    if (m_sim && m_sim->state() != QProcess::NotRunning) {
        m_sim->kill();
        m_sim->waitForFinished(5000);
    }
}

// The order follows the dependencies: credentials and port before the simulator, the simulator
// before discovery, and an RPC session before class ids can be looked up. Any failure returns at
// once, and run() then prints the end of nymead's log if the daemon object exists.
bool SoakRun::setUp()
{
    if (!m_dir.isValid())
        return false;
    m_token = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    QFile tokenFile(m_dir.filePath(QStringLiteral("token")));
    if (!tokenFile.open(QIODevice::WriteOnly))
        return false;
    // The mode is narrowed while the file is still empty, so the token is not written under wider
    // permissions. The secret file below is handled in the same order.
    tokenFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    tokenFile.write(m_token + '\n');
    tokenFile.close();
    m_group = QStringLiteral("soak-group");
    m_secret = QUuid::createUuid().toString(QUuid::Id128);
    QFile secretFile(m_dir.filePath(QStringLiteral("secret")));
    if (!secretFile.open(QIODevice::WriteOnly))
        return false;
    secretFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    secretFile.write(m_secret.toUtf8() + '\n');
    secretFile.close();

    // Listening on port 0 lets the system pick a free port. The probe must close before the
    // simulator can bind it, and the number is kept for the whole run because the gateway is added
    // with this URL and restarts must answer there.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    m_simPort = probe.serverPort();
    probe.close();
    if (!startSim())
        return false;

    // Started before nymead because finish() fails the run for any InfluxDB connection error in
    // nymead's log.
    m_database = new InfluxDbProcess(m_dir.filePath(QStringLiteral("influxdb")), this);
    if (!m_database->start()) {
        say(QStringLiteral("InfluxDB did not start"));
        return false;
    }
    m_daemon = new NymeadProcess(m_dir.filePath(QStringLiteral("data")), m_dir.filePath(QStringLiteral("key/secret.key")), this);
    m_daemon->setTokenFile(tokenFile.fileName());
    // With a sanitized plugin nymead runs on AddressSanitizer's allocator (tools/nymea-ns). Its
    // memory is measured as in a plain build: no quarantine of freed memory, and no allocation
    // stacks, whose store grows with every new call path and would read as growth.
    const QString asanOptions = qEnvironmentVariable("ASAN_OPTIONS");
    // Options are separated by colons and a later one overrides an earlier one, so the caller's
    // own options are kept but these three win. For example, "detect_leaks=1" becomes
    // "detect_leaks=1:quarantine_size_mb=0:..." in nymead's environment.
    m_daemon->setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"),
                                  (asanOptions.isEmpty() ? QString() : asanOptions + QLatin1Char(':'))
                                  + QStringLiteral("quarantine_size_mb=0:thread_local_quarantine_size_kb=0:malloc_context_size=0"));
    if (!m_daemon->start()) {
        say(QStringLiteral("nymead did not start"));
        return false;
    }
    m_rpc = new RpcClient(this);
    if (!m_rpc->connectTo(m_daemon->port())) {
        say(QStringLiteral("no JSON-RPC session with nymead: %1").arg(m_rpc->errorText()));
        return false;
    }
    m_classes = std::make_unique<ThingClasses>(m_rpc);

    const QString gatewayClassId = m_classes->idOf(QStringLiteral("ubra"));
    // Turns a readable parameter name into the {paramTypeId, value} object the RPC call takes,
    // looking the id up among the gateway class's discovery parameters.
    const auto param = [&](const char *name, const QString &value) {
        return QJsonObject{{QStringLiteral("paramTypeId"), m_classes->typeId(gatewayClassId, QStringLiteral("discoveryParamTypes"), QLatin1String(name))},
                           {QStringLiteral("value"), value}};
    };
    const QJsonObject discovery = m_rpc->call(QStringLiteral("Integrations.DiscoverThings"), {
        {QStringLiteral("thingClassId"), gatewayClassId},
        {QStringLiteral("discoveryParams"), QJsonArray{param("backendUrl", QStringLiteral("http://127.0.0.1:%1").arg(m_simPort)),
                                                      param("groupId", m_group), param("groupSecret", m_secret)}}});
    const QJsonArray descriptors = discovery.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingDescriptors")).toArray();
    if (descriptors.count() != 1) {
        say(QStringLiteral("discovery offered no gateway"));
        return false;
    }
    const QJsonObject descriptor = descriptors.first().toObject();
    const QJsonObject add = m_rpc->call(QStringLiteral("Integrations.AddThing"),
                                        {{QStringLiteral("thingDescriptorId"), descriptor.value(QStringLiteral("id"))},
                                         {QStringLiteral("name"), descriptor.value(QStringLiteral("title"))}});
    if (add.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingError")).toString() != QLatin1String("ThingErrorNoError")) {
        say(QStringLiteral("the gateway could not be added"));
        return false;
    }
    // A successful AddThing covers only the gateway; the wallboxes turn up as its children some
    // time later, so they are polled for until all 32 are listed.
    if (!waitUntil([this] { return wallboxThings().count() == wallboxCount; }, 30000)) {
        say(QStringLiteral("the wallbox things did not appear"));
        return false;
    }
    // The baseline is taken once every wallbox exists. It counts all of nymead's sockets,
    // including the one serving this RPC session, so that sample() can subtract them and keep only
    // the extra ones.
    m_baseSockets = daemonSockets();
    return true;
}

// Returns the things that have a parent, keyed by their infraID parameter; the gateway has no
// parent and drops out. A failed RPC call gives an empty hash, which callers must not read as
// "nothing to check".
QHash<QString, QJsonObject> SoakRun::wallboxThings()
{
    QHash<QString, QJsonObject> result;
    const QJsonArray things = m_rpc->call(QStringLiteral("Integrations.GetThings"), {}, 10000)
            .value(QStringLiteral("params")).toObject().value(QStringLiteral("things")).toArray();
    for (const QJsonValue &value : things) {
        const QJsonObject thing = m_classes->named(value.toObject());
        if (ThingClasses::normalized(thing.value(QStringLiteral("parentId")).toString()).isEmpty())
            continue;
        for (const QJsonValue &param : thing.value(QStringLiteral("params")).toArray()) {
            if (param.toObject().value(QStringLiteral("name")).toString() == QLatin1String("infraID"))
                result.insert(param.toObject().value(QStringLiteral("value")).toString(), thing);
        }
    }
    return result;
}

// A missing field at any level, or no answer at all, ends in -1, which is below every real count.
double SoakRun::valuesAnswered()
{
    return admin("GET", QStringLiteral("/sim/state")).value(QStringLiteral("requests")).toObject()
            .value(QStringLiteral("by_endpoint")).toObject().value(QStringLiteral("get_values")).toObject()
            .value(QStringLiteral("by_status")).toObject().value(QStringLiteral("200")).toDouble(-1);
}

// Fresh: a values reply answered after the return, and every wallbox thing connected again.
bool SoakRun::backendFresh(double valuesBefore)
{
    if (valuesAnswered() <= valuesBefore)
        return false;
    const QHash<QString, QJsonObject> things = wallboxThings();
    // Without this test an empty answer from a failed RPC call would pass, since the loop below
    // would have nothing to reject.
    if (things.count() != wallboxCount)
        return false;
    for (const QJsonObject &thing : things) {
        for (const QJsonValue &state : thing.value(QStringLiteral("states")).toArray()) {
            const QJsonObject s = state.toObject();
            if (s.value(QStringLiteral("name")).toString() == QLatin1String("connected") && !s.value(QStringLiteral("value")).toBool())
                return false;
        }
    }
    return true;
}

// Reads the resident size from /proc: "VmRSS:   51200 kB" loses its first 6 characters, is reduced
// to "51200 kB" and yields 51200. Returns -1 if the process is gone or the line is missing, so a
// caller that subtracts must first know that nymead is alive.
qint64 SoakRun::daemonRssKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_daemon->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Asks for two log sources per wallbox, 64 for 32 wallboxes, and returns the reply's count or -1
// without one. It needs a running nymead, so finish() calls it before the stop.
int SoakRun::loggedEntries()
{
    QJsonArray sources;
    for (const QJsonObject &thing : wallboxThings()) {
        const QString id = ThingClasses::normalized(thing.value(QStringLiteral("id")).toString());
        sources << QStringLiteral("state-{%1}-currentPower").arg(id) << QStringLiteral("state-{%1}-totalEnergyConsumed").arg(id);
    }
    const QJsonObject reply = m_rpc->call(QStringLiteral("Logging.GetLogEntries"), {{QStringLiteral("sources"), sources}}, 30000);
    return reply.value(QStringLiteral("params")).toObject().value(QStringLiteral("count")).toInt(-1);
}

int SoakRun::daemonSockets() const
{
    int sockets = 0;
    // An open socket appears here as a link to something like "socket:[12345]", which is not an
    // existing path. Qt lists such dangling links only with QDir::System, and it may put the
    // directory in front of the target, hence contains() below.
    QDirIterator it(QStringLiteral("/proc/%1/fd").arg(m_daemon->processId()), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).symLinkTarget().contains(QLatin1String("socket:")))
            ++sockets;
    }
    return sockets;
}

// Keeps the peaks of extra sockets and memory. It is also the only place that notices a dead
// nymead: the flag is not reset, and every loop in run() stops on it.
void SoakRun::sample()
{
    if (!m_daemon->isRunning()) {
        m_daemonDied = true;
        return;
    }
    m_socketsMax = qMax(m_socketsMax, daemonSockets() - m_baseSockets);
    m_rssMax = qMax(m_rssMax, daemonRssKb());
}

// Sets one random wallbox to a random current. With backendUp it then waits until the simulator
// holds the expected limit; during a fault the action is sent but its outcome is not judged.
void SoakRun::act(bool backendUp)
{
    const QHash<QString, QJsonObject> things = wallboxThings();
    if (things.isEmpty())
        return;
    QStringList ids = things.keys();
    // QHash has no defined key order, so the ids are sorted to make a given random number pick the
    // same wallbox each time.
    ids.sort();
    const QString infraId = ids.at(int(m_random() % uint(ids.size())));
    // The remainder is 0 to 10, so the value is 6 to 16 A.
    const int value = 6 + int(m_random() % 11);
    // An action that sets the current value changes nothing and queues nothing; the next 20 s
    // refresh (the energy manager has just acted) repeats what an earlier action asked for: the
    // current, or 0 while the wallbox is switched off. A wallbox no action has changed gets none.
    bool sameAsState = false;
    bool power = true;
    for (const QJsonValue &state : things.value(infraId).value(QStringLiteral("states")).toArray()) {
        const QString name = state.toObject().value(QStringLiteral("name")).toString();
        if (name == QLatin1String("maxChargingCurrent"))
            sameAsState = state.toObject().value(QStringLiteral("value")).toDouble() == value;
        else if (name == QLatin1String("power"))
            power = state.toObject().value(QStringLiteral("value")).toBool();
    }
    // With a state of 10 A and the power off, drawing 10 changes nothing and the refresh is
    // expected to bring 0, while drawing 12 is a real change and 12 is expected.
    const int expected = sameAsState && !power ? 0 : value;
    const QString classId = things.value(infraId).value(QStringLiteral("thingClassId")).toString();
    const QJsonObject reply = m_rpc->call(QStringLiteral("Integrations.ExecuteAction"), {
        {QStringLiteral("thingId"), things.value(infraId).value(QStringLiteral("id"))},
        {QStringLiteral("actionTypeId"), m_classes->typeId(classId, QStringLiteral("actionTypes"), QStringLiteral("maxChargingCurrent"))},
        {QStringLiteral("params"), QJsonArray{QJsonObject{
             {QStringLiteral("paramTypeId"), m_classes->actionParamTypeId(classId, QStringLiteral("maxChargingCurrent"), QStringLiteral("maxChargingCurrent"))},
             {QStringLiteral("value"), value}}}}}, 10000);
    ++m_actions;
    // nymead refuses a current above the wallbox's own maximum; that action reaches nobody.
    if (reply.value(QStringLiteral("params")).toObject().value(QStringLiteral("thingError")).toString() != QLatin1String("ThingErrorNoError"))
        return;
    // Remembered during faults too: a later action that repeats the current value can be checked
    // only for a wallbox in this set, because the others get no refresh.
    if (!sameAsState)
        m_limited.insert(infraId);
    if (!backendUp || (sameAsState && !m_limited.contains(infraId)))
        return;
    ++m_actionsChecked;
    const bool seen = waitUntil([&] {
        // The default of -1 keeps a missing limit or a failed request from matching an expected 0.
        return admin("GET", QStringLiteral("/sim/wallboxes/") + infraId).value(QStringLiteral("limit")).toObject()
                .value(QStringLiteral("value")).toDouble(-1) == expected;
    }, sameAsState ? refreshPeriodMs + limitDeadlineMs : limitDeadlineMs);
    if (!seen) {
        ++m_limitsLost;
        const QJsonObject simWallbox = admin("GET", QStringLiteral("/sim/wallboxes/") + infraId);
        m_lostNotes.append(QStringLiteral("%1=%2A").arg(infraId).arg(expected));
        say(QStringLiteral("limit not seen at %1 s: %2 = %3 A; the simulator has %4").arg(m_clock.elapsed() / 1000)
            .arg(infraId).arg(expected).arg(QString::fromUtf8(QJsonDocument(simWallbox.value(QStringLiteral("limit")).toObject()).toJson(QJsonDocument::Compact))));
    }
}

bool SoakRun::run()
{
    // The clock starts before the set-up, so the time that takes counts towards both the warm-up
    // and the total.
    m_clock.start();
    say(QStringLiteral("%1 min: nymead, plugin, simulator with %2 wallboxes and cars").arg(m_minutes).arg(wallboxCount));
    if (!setUp()) {
        std::printf("soak: set-up failed\n%s\n", m_daemon ? m_daemon->log().right(3000).constData() : "");
        return false;
    }
    const qint64 totalMs = qint64(m_minutes * 60000);
    // A fifth of the run, but at least 30 s: 10 minutes give 120 s, while 1 minute would give 12 s
    // and is raised to 30 s.
    const qint64 warmUpMs = qMax<qint64>(30000, totalMs / 5);
    say(QStringLiteral("warm-up %1 s").arg(warmUpMs / 1000));
    while (m_clock.elapsed() < warmUpMs && !m_daemonDied) {
        act(true);
        sample();
        wait(1500);
    }
    // Growth is measured from here, so that memory taken by first use during the warm-up does not
    // count.
    m_rssAfterWarmUp = daemonRssKb();

    // In this order, so that a short run meets the stall, the restart and the broken body first.
    const QList<Fault> schedule{
        {QStringLiteral("values stalled 12 s"), {{QStringLiteral("endpoint"), QStringLiteral("get_values")}, {QStringLiteral("delay_ms"), 12000}}},
        {QStringLiteral("simulator killed"), {}},
        {QStringLiteral("values broken body"), {{QStringLiteral("endpoint"), QStringLiteral("get_values")}, {QStringLiteral("status"), 200},
                                                {QStringLiteral("body"), QStringLiteral("{\"values\": {\"WB-")}}},
        {QStringLiteral("values 418"), {{QStringLiteral("endpoint"), QStringLiteral("get_values")}, {QStringLiteral("status"), 418}}},
        {QStringLiteral("values 500"), {{QStringLiteral("endpoint"), QStringLiteral("get_values")}, {QStringLiteral("status"), 500}}},
        {QStringLiteral("limits 400"), {{QStringLiteral("endpoint"), QStringLiteral("set_limits")}, {QStringLiteral("status"), 400}}},
        {QStringLiteral("limits stalled 12 s"), {{QStringLiteral("endpoint"), QStringLiteral("set_limits")}, {QStringLiteral("delay_ms"), 12000}}},
    };
    // Leave time at the end for the last recovery and the final sample.
    const qint64 faultsEndMs = totalMs - 15000;
    int next = 0;
    while (m_clock.elapsed() < faultsEndMs && !m_daemonDied) {
        // A calm stretch with checked actions.
        const qint64 calmUntil = m_clock.elapsed() + 8000;
        // The clock is looked at only between actions, and one checked action can wait up to 24 s,
        // so a stretch may last well beyond its 8 s.
        while (m_clock.elapsed() < calmUntil && !m_daemonDied) {
            act(true);
            sample();
            wait(1000);
        }
        // The index wraps around, so the eighth fault is the first entry again.
        const Fault fault = schedule.at(next++ % schedule.size());
        ++m_faults;
        m_rssAtFaults.append(daemonRssKb());
        say(QStringLiteral("fault %1: %2").arg(m_faults).arg(fault.name));
        // An empty rule marks the fault that kills the process; the others are rules posted to the
        // running simulator.
        if (fault.rule.isEmpty()) {
            killSim();
        } else {
            int status = 0;
            admin("POST", QStringLiteral("/sim/faults"), fault.rule, &status);
            if (status / 100 != 2)
                say(QStringLiteral("the simulator refused the fault (status %1)").arg(status));
        }
        const qint64 faultUntil = m_clock.elapsed() + 8000;
        while (m_clock.elapsed() < faultUntil && !m_daemonDied) {
            act(false);
            sample();
            wait(1000);
        }
        if (fault.rule.isEmpty()) {
            ++m_simRestarts;
            // startSim() is tried again as long as the 20 s have not passed, each attempt
            // replacing the last process. If none succeeds, only the fault loop ends; the final
            // stretch and finish() still run.
            if (!waitUntil([this] { return startSim(); }, 20000)) {
                m_freshNotes.append(QStringLiteral("the simulator did not come back"));
                ++m_freshFailures;
                break;
            }
        } else {
            admin("DELETE", QStringLiteral("/sim/faults"));
        }
        QElapsedTimer recovery;
        recovery.start();
        // Read only after the fault is lifted. The broken-body fault also answers with status 200,
        // so an earlier count could be exceeded by replies that carried no usable values.
        const double before = valuesAnswered();
        if (waitUntil([this, before] { return backendFresh(before); }, freshDeadlineMs)) {
            m_worstRecoveryMs = qMax(m_worstRecoveryMs, double(recovery.elapsed()));
        } else {
            ++m_freshFailures;
            m_freshNotes.append(fault.name);
            // Wait for it anyway, so that the next fault starts from a fresh system.
            waitUntil([this, before] { return backendFresh(before); }, 30000);
            // The clock has kept running through the second wait, so the worst time reported can
            // exceed the 5000 ms deadline.
            m_worstRecoveryMs = qMax(m_worstRecoveryMs, double(recovery.elapsed()));
        }
    }
    while (m_clock.elapsed() < totalMs && !m_daemonDied) {
        act(true);
        sample();
        wait(1000);
    }
    // Fills m_checks, so it must come before the verdict below. It also runs after nymead has
    // died, so the table is printed in that case too.
    finish();
    bool passed = true;
    for (const Check &check : m_checks)
        passed = passed && check.passed;
    return passed;
}

// The order matters: checks that need a live nymead come first, then the stop, then the search of
// what it left on disk.
void SoakRun::finish()
{
    sample();
    m_rssEnd = daemonRssKb();
    const bool alive = !m_daemonDied && m_daemon->isRunning();
    m_checks.append({QStringLiteral("nymead alive"), alive ? QStringLiteral("yes") : QStringLiteral("died"), QStringLiteral("never dies"), alive});
    // Shrinking memory gives a negative growth and passes. The check also demands alive, because a
    // dead process reads as -1 and -1 - 51200 would otherwise be far below the limit.
    const qint64 growth = m_rssEnd - m_rssAfterWarmUp;
    m_checks.append({QStringLiteral("RSS growth after warm-up"),
                     QStringLiteral("%1 kB (%2 -> %3 kB, max %4)").arg(growth).arg(m_rssAfterWarmUp).arg(m_rssEnd).arg(m_rssMax),
                     QStringLiteral("< %1 kB").arg(rssGrowthLimitKb), alive && growth < rssGrowthLimitKb});
    m_checks.append({QStringLiteral("backend sockets in flight (max)"), QString::number(m_socketsMax),
                     QStringLiteral("<= %1").arg(extraSocketLimit), m_socketsMax <= extraSocketLimit});
    // At least one fault is required, so a run that injected none does not pass; the limits check
    // below asks for a checked action for the same reason.
    m_checks.append({QStringLiteral("fresh after each fault"),
                     QStringLiteral("%1 of %2, worst %3 ms%4").arg(m_faults - m_freshFailures).arg(m_faults).arg(m_worstRecoveryMs)
                     .arg(m_freshNotes.isEmpty() ? QString() : QStringLiteral(" (late: ") + m_freshNotes.join(QStringLiteral(", ")) + QLatin1Char(')')),
                     QStringLiteral("<= %1 ms each").arg(freshDeadlineMs), m_faults > 0 && m_freshFailures == 0});
    m_checks.append({QStringLiteral("limits seen by the simulator"),
                     QStringLiteral("%1 of %2 checked (%3 actions)%4").arg(m_actionsChecked - m_limitsLost).arg(m_actionsChecked).arg(m_actions)
                     .arg(m_lostNotes.isEmpty() ? QString() : QStringLiteral(" lost: ") + m_lostNotes.mid(0, 5).join(QLatin1Char(' '))),
                     QStringLiteral("all"), m_actionsChecked > 0 && m_limitsLost == 0});

    // The history of the run is in the database, and the database took every entry.
    const int logged = alive ? loggedEntries() : -1;
    m_checks.append({QStringLiteral("power and energy history entries"), QString::number(logged), QStringLiteral("> 0"), logged > 0});
    // Counted before the stop, so messages nymead writes while shutting down are not included.
    const int databaseErrors = m_daemon->fullLog().count("Error in influxdb communication")
            + m_daemon->fullLog().count("Unable to connect to influxdb");
    m_checks.append({QStringLiteral("nymead's log database errors"), QString::number(databaseErrors), QStringLiteral("0"), databaseErrors == 0});

    // What nymead left on disk and in its log, after a clean stop.
    const bool stopped = m_daemon->stop();
    // Left out if nymead died earlier, as the first check has already failed the run for that.
    if (alive)
        m_checks.append({QStringLiteral("nymead stops on SIGTERM"), stopped ? QStringLiteral("exit 0") : QStringLiteral("no"), QStringLiteral("exit 0"), stopped});
    // Runs after the stop so that files written during shutdown are searched as well. The key
    // directory is searched for the group secret only, not for the token.
    QStringList leaks = filesContaining(m_dir.filePath(QStringLiteral("data")), m_secret.toUtf8())
            + filesContaining(m_dir.filePath(QStringLiteral("data")), m_token)
            + filesContaining(m_dir.filePath(QStringLiteral("key")), m_secret.toUtf8());
    if (m_daemon->fullLog().contains(m_secret.toUtf8()) || m_daemon->fullLog().contains(m_token))
        leaks.append(QStringLiteral("nymead log"));
    m_checks.append({QStringLiteral("secret and token in data or log"), leaks.isEmpty() ? QStringLiteral("none") : leaks.join(QLatin1Char(' ')),
                     QStringLiteral("none"), leaks.isEmpty()});

    std::printf("\nsoak: %.1f min, %d faults, %d simulator restarts, %d actions\n", m_clock.elapsed() / 60000.0, m_faults, m_simRestarts, m_actions);
    QStringList series;
    for (qint64 rss : qAsConst(m_rssAtFaults))
        series.append(QString::number(rss));
    // Where memory went: a step at one fault is a first use, a slope over all of them a leak.
    std::printf("  nymead RSS (kB) after warm-up %lld, at each fault %s, at the end %lld\n",
                m_rssAfterWarmUp, qPrintable(series.join(QLatin1Char(' '))), m_rssEnd);
    // The column widths here and in the row format below have to stay the same for the table to
    // line up.
    std::printf("  %-34s %-60s %-18s %s\n", "check", "measured", "limit", "result");
    for (const Check &check : m_checks)
        std::printf("  %-34s %-60s %-18s %s\n", qPrintable(check.name), qPrintable(check.measured), qPrintable(check.limit),
                    check.passed ? "ok" : "FAILED");
    std::fflush(stdout);
}
