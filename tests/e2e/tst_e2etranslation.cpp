// SPDX-License-Identifier: GPL-3.0-or-later
// The plugin in German: nymead answers each client in the locale it asked for in JSONRPC.Hello,
// from the translations that the build puts beside the plugin file. A client in de_DE reads the
// German names of the vendor, the classes, their params, states and actions, and the German
// messages of a failed discovery; a client in en_US reads the descriptor's own names.
#include "e2esystem.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

namespace {
const QString english = QStringLiteral("en_US");
const QString german = QStringLiteral("de_DE");
}

class TestE2eTranslation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void names_data();
    void names();
    void everyNameHasAGermanOne();
    void discoveryMessages_data();
    void discoveryMessages();

private:
    // JSONRPC.Hello with a locale: nymead answers this connection in it from then on.
    void useLocale(const QString &locale);
    QJsonObject ourVendor();
    QJsonObject ourPlugin();
    // The plugin's classes by name, in the current locale.
    QHash<QString, QJsonObject> ourClasses();
    static QJsonObject byName(const QJsonArray &types, const QString &name);

    E2eSystem *m_system = nullptr;
};

void TestE2eTranslation::initTestCase()
{
    m_system = new E2eSystem(this);
    QVERIFY(m_system->isValid());
    QVERIFY(m_system->startSim(1));
    QVERIFY(m_system->startDaemon());
}

void TestE2eTranslation::cleanupTestCase()
{
    delete m_system;
    m_system = nullptr;
}

void TestE2eTranslation::useLocale(const QString &locale)
{
    const QJsonObject hello = m_system->rpc()->call(QStringLiteral("JSONRPC.Hello"), {{QStringLiteral("locale"), locale}});
    QCOMPARE(hello.value("params").toObject().value("locale").toString(), locale);
}

QJsonObject TestE2eTranslation::byName(const QJsonArray &types, const QString &name)
{
    for (const QJsonValue &type : types) {
        if (type.toObject().value("name").toString() == name)
            return type.toObject();
    }
    return QJsonObject();
}

QJsonObject TestE2eTranslation::ourVendor()
{
    return byName(m_system->rpc()->call("Integrations.GetVendors").value("params").toObject().value("vendors").toArray(), "ubra");
}

QJsonObject TestE2eTranslation::ourPlugin()
{
    return byName(m_system->rpc()->call("Integrations.GetPlugins").value("params").toObject().value("plugins").toArray(), "ubra");
}

QHash<QString, QJsonObject> TestE2eTranslation::ourClasses()
{
    const QString vendorId = ourVendor().value("id").toString();
    QHash<QString, QJsonObject> classes;
    const QJsonArray list = m_system->rpc()->call("Integrations.GetThingClasses", {{"vendorId", vendorId}})
            .value("params").toObject().value("thingClasses").toArray();
    for (const QJsonValue &value : list)
        classes.insert(value.toObject().value("name").toString(), value.toObject());
    return classes;
}

void TestE2eTranslation::names_data()
{
    // Where the name is: the class ("" for the plugin and the vendor), the list in the class and
    // the entry's name in it. nymead translates the names of a class, its params, states, events
    // and actions, not those of its discovery params and of the actions' params (they are in the
    // translation all the same).
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("inEnglish");
    QTest::addColumn<QString>("inGerman");

    QTest::newRow("plugin") << "" << "plugin" << "ubra" << "UBRA" << "UBRA";
    QTest::newRow("vendor") << "" << "vendor" << "ubra" << "Hevelstrom" << "Hevelstrom";
    QTest::newRow("gateway class") << "ubra" << "" << "" << "Hevelstrom UBRA" << "Hevelstrom UBRA";
    QTest::newRow("gateway param") << "ubra" << "paramTypes" << "backendUrl" << "Backend URL" << "Backend-URL";
    QTest::newRow("gateway state") << "ubra" << "stateTypes" << "connected" << "Connected" << "Verbunden";
    QTest::newRow("wallbox class") << "wallbox7" << "" << "" << "Wallbox 7" << "Wallbox 7";
    QTest::newRow("wallbox param: infrastructure id") << "wallbox7" << "paramTypes" << "infraID" << "Infrastructur ID" << "Infrastruktur-ID";
    QTest::newRow("wallbox param: max current") << "wallbox32" << "paramTypes" << "maxAllowedCurrent" << "Max allowed current" << "Maximal zulässiger Strom";
    QTest::newRow("wallbox state: plugged in") << "wallbox1" << "stateTypes" << "pluggedIn" << "Plugged in" << "Eingesteckt";
    QTest::newRow("wallbox state: charging") << "wallbox1" << "stateTypes" << "charging" << "Charging" << "Lädt";
    QTest::newRow("wallbox state: power") << "wallbox1" << "stateTypes" << "currentPower" << "Active power" << "Wirkleistung";
    QTest::newRow("wallbox state: total") << "wallbox1" << "stateTypes" << "totalEnergyConsumed" << "Total consumed energy" << "Insgesamt verbrauchte Energie";
    QTest::newRow("wallbox state: session") << "wallbox1" << "stateTypes" << "sessionEnergy" << "Session energy" << "Energie des Ladevorgangs";
    QTest::newRow("wallbox state: phase") << "wallbox1" << "stateTypes" << "currentPhaseB" << "Current Phase B" << "Strom Phase B";
    QTest::newRow("wallbox state: charging enabled") << "wallbox1" << "stateTypes" << "power" << "Charging enabled" << "Laden aktiviert";
    QTest::newRow("wallbox state: maximum current") << "wallbox1" << "stateTypes" << "maxChargingCurrent" << "Maximum charging current" << "Maximaler Ladestrom";
    QTest::newRow("wallbox action: charging") << "wallbox1" << "actionTypes" << "power" << "Set charging enabled" << "Laden ein-/ausschalten";
    QTest::newRow("wallbox action: current") << "wallbox1" << "actionTypes" << "maxChargingCurrent" << "Set maximum charging current" << "Maximalen Ladestrom setzen";
}

void TestE2eTranslation::names()
{
    QFETCH(QString, className);
    QFETCH(QString, list);
    QFETCH(QString, name);
    QFETCH(QString, inEnglish);
    QFETCH(QString, inGerman);

    auto displayName = [&](const QString &locale) {
        useLocale(locale);
        if (list == QLatin1String("plugin"))
            return ourPlugin().value("displayName").toString();
        if (list == QLatin1String("vendor"))
            return ourVendor().value("displayName").toString();
        const QJsonObject thingClass = ourClasses().value(className);
        if (list.isEmpty())
            return thingClass.value("displayName").toString();
        return byName(thingClass.value(list).toArray(), name).value("displayName").toString();
    };
    QCOMPARE(displayName(german), inGerman);
    QCOMPARE(displayName(english), inEnglish);
}

// Every name of every class that nymead translates (see names_data()) has a German one that
// differs from the English, apart from the names of the vendor, the product and the wallbox slots.
void TestE2eTranslation::everyNameHasAGermanOne()
{
    useLocale(english);
    const QHash<QString, QJsonObject> inEnglish = ourClasses();
    useLocale(german);
    const QHash<QString, QJsonObject> inGerman = ourClasses();
    QCOMPARE(inEnglish.count(), 33);
    QCOMPARE(inGerman.keys().count(), inEnglish.keys().count());

    const QRegularExpression keptAsIs(QStringLiteral("^(UBRA|Hevelstrom|Hevelstrom UBRA|Wallbox [0-9]+)$"));
    QStringList untranslated;
    int compared = 0;
    auto compare = [&](const QString &where, const QJsonObject &en, const QJsonObject &de) {
        const QString english = en.value("displayName").toString();
        const QString german = de.value("displayName").toString();
        ++compared;
        if (english.isEmpty() || german.isEmpty() || (german == english) != keptAsIs.match(english).hasMatch())
            untranslated.append(QStringLiteral("%1: \"%2\" -> \"%3\"").arg(where, english, german));
    };
    auto compareList = [&](const QString &where, const QJsonArray &en, const QJsonArray &de) {
        for (const QJsonValue &entry : en) {
            const QString name = entry.toObject().value("name").toString();
            compare(where + QLatin1Char('/') + name, entry.toObject(), byName(de, name));
        }
    };
    for (auto it = inEnglish.cbegin(); it != inEnglish.cend(); ++it) {
        const QJsonObject &en = it.value();
        const QJsonObject de = inGerman.value(it.key());
        compare(it.key(), en, de);
        // Event names ("Connected changed") are not among the names the platform's compiler
        // gives the translation tooling.
        for (const char *list : {"paramTypes", "settingsTypes", "stateTypes", "actionTypes"})
            compareList(it.key() + QLatin1Char('/') + QLatin1String(list), en.value(list).toArray(), de.value(list).toArray());
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.mid(0, 10).join(QLatin1Char('\n'))));
    // The gateway's 3 names (class, param, state) and 19 of each wallbox class (class, 2 params,
    // 14 states, 2 actions).
    QCOMPARE(compared, 3 + 32 * 19);
}

void TestE2eTranslation::discoveryMessages_data()
{
    // "@sim" stands for the simulator's URL, group or secret.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("inEnglish");
    QTest::addColumn<QString>("inGerman");

    QTest::newRow("parameters missing") << "" << "" << ""
        << "Not all parameters are known. Please enter the discovery parameters."
        << "Nicht alle Parameter sind bekannt. Bitte die Suchparameter eingeben.";
    QTest::newRow("password in the URL") << "http://user:pass@127.0.0.1:9" << "@sim" << "@sim"
        << "Please enter the backend URL without a user name and password: the backend is authenticated by the API token and the group secret."
        << "Bitte die Backend-URL ohne Benutzernamen und Passwort eingeben: Das Backend wird über das API-Token und den geheimen Gruppenschlüssel authentifiziert.";
    QTest::newRow("backend unreachable") << "@closed" << "@sim" << "@sim"
        << "The backend cannot be reached. Check the URL and the network."
        << "Das Backend ist nicht erreichbar. Bitte die URL und das Netzwerk prüfen.";
    QTest::newRow("secret refused") << "@sim" << "@sim" << "not-the-secret"
        << "The backend refused the group id or the group secret. Check both."
        << "Das Backend hat die Gruppen-ID oder den geheimen Gruppenschlüssel abgelehnt. Bitte beides prüfen.";
}

void TestE2eTranslation::discoveryMessages()
{
    QFETCH(QString, url);
    QFETCH(QString, group);
    QFETCH(QString, secret);
    QFETCH(QString, inEnglish);
    QFETCH(QString, inGerman);

    if (url == QLatin1String("@sim"))
        url = m_system->sim()->url();
    if (url == QLatin1String("@closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    }
    if (group == QLatin1String("@sim"))
        group = m_system->sim()->group();
    if (secret == QLatin1String("@sim"))
        secret = m_system->sim()->secret();

    for (const auto &[locale, expected] : {std::pair{german, inGerman}, std::pair{english, inEnglish}}) {
        useLocale(locale);
        const QJsonObject result = m_system->discover(url, group, secret);
        QCOMPARE(result.value("thingError").toString(), QStringLiteral("ThingErrorSetupFailed"));
        QCOMPARE(result.value("displayMessage").toString(), expected);
    }
}

QTEST_GUILESS_MAIN(TestE2eTranslation)
#include "tst_e2etranslation.moc"
