// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>
class TestE2eRecovery : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestE2eRecovery)
#include "tst_e2erecovery.moc"
