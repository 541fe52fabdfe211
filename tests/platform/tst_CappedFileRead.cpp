// Reading a file whole up to a cap: devices, pipes and huge files stop at the cap.
#include "FileBytes.h"

#include "platform/CappedFileRead.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

constexpr qint64 kCap = 1000;

} // namespace

class tst_CappedFileRead : public QObject {
    Q_OBJECT

private slots:
    void readsUpToTheCap_data() {
        QTest::addColumn<QString>("name"); // in a fresh folder, or an absolute path
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QString>("error");
        QTest::newRow("small") << "f" << QByteArray("1;2\r\n") << false << QString();
        QTest::newRow("exactly the cap") << "f" << QByteArray(kCap, 'x') << false << QString();
        QTest::newRow("one byte more") << "f" << QByteArray(kCap + 1, 'x') << true << QString();
        QTest::newRow("device without end") << "/dev/zero" << QByteArray() << true << QString();
        // Its open must not wait for a writer that never comes.
        QTest::newRow("FIFO without a writer") << "fifo" << QByteArray() << false << QString();
        QTest::newRow("missing") << "none" << QByteArray() << false
                                 << "No such file or directory";
        QTest::newRow("folder") << "." << QByteArray() << false << "Is a directory";
    }
    void readsUpToTheCap() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, tooLarge);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QString path = name.startsWith('/') ? name : dir.filePath(name);
        if (name == "f")
            QVERIFY(WriteFile(path, content));
        if (name == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (name == ".")
            path = dir.path();
        const CappedFileRead read = ReadFileCapped(path, kCap);
        QCOMPARE(read.error, error);
        QCOMPARE(read.tooLarge, tooLarge);
        QCOMPARE(read.bytes, tooLarge ? QByteArray() : content);
    }
};

QTEST_APPLESS_MAIN(tst_CappedFileRead)
#include "tst_CappedFileRead.moc"
