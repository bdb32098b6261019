#include "gui/raise_channel.h"

#include "support/temp_dir.h"

#include <QLocalSocket>
#include <QTest>

#include <filesystem>

using namespace ql;

class RaiseChannelTest : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartRaisesTheRunningWindow() {
        test::TempDir dir;
        int raised = 0;
        gui::RaiseListener listener([&] { ++raised; });
        QVERIFY(listener.listen(dir.path()));
        QVERIFY(gui::askRunningInstanceToRaise(dir.path()));
        QTRY_COMPARE(raised, 1);
        QVERIFY(gui::askRunningInstanceToRaise(dir.path()));
        QTRY_COMPARE(raised, 2);
    }

    void otherBytesRaiseNothing() {
        test::TempDir dir;
        int raised = 0;
        gui::RaiseListener listener([&] { ++raised; });
        QVERIFY(listener.listen(dir.path()));
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(gui::raiseSocketPath(dir.path()).string()));
        QVERIFY(socket.waitForConnected(1000));
        socket.write("quit!!\n");
        QVERIFY(socket.waitForBytesWritten(1000));
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(raised, 0);
    }

    void nobodyListening() {
        test::TempDir dir;
        QVERIFY(!gui::askRunningInstanceToRaise(dir.path(), 200));
    }

    void aStaleSocketFileOfAnEndedRunIsReplaced() {
        test::TempDir dir;
        dir.write("quenlark.raise", "left over");
        int raised = 0;
        gui::RaiseListener listener([&] { ++raised; });
        QVERIFY(listener.listen(dir.path()));
        QVERIFY(gui::askRunningInstanceToRaise(dir.path()));
        QTRY_COMPARE(raised, 1);
    }
};

QTEST_MAIN(RaiseChannelTest)
#include "raise_channel_test.moc"
