// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
class TestE2eTelemetry : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestE2eTelemetry)
#include "tst_e2etelemetry.moc"
