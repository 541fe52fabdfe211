// Appends to the audit trail: from several writers at once (each its own descriptor, as separate
// processes have, so only the lock file keeps them apart), as two users of a shared folder, into
// a folder where links were planted, and with the clock stepped back.
#include "FileBytes.h"
#include "UnprivilegedChild.h"

#include "core/audit/AuditTrail.h"
#include "core/logs/Errors.h"
#include "platform/AuditFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

AuditRecord RecordAt(const QDateTime &moment) {
    return AuditRecord{moment,
                       {{QStringLiteral("user"), QStringLiteral("anna")}},
                       {{QStringLiteral("chamber"), 1}},
                       QJsonValue(QJsonValue::Null),
                       QStringLiteral("sent"),
                       QString(),
                       std::nullopt};
}

AuditVerification VerifyFolder(const QString &path) {
    QList<AuditFileBytes> files;
    const QDir folder(path);
    for (const QString &name :
         folder.entryList({QStringLiteral("audit-*.jsonl")}, QDir::Files, QDir::Name))
        files.append({name, ReadAll(folder.filePath(name))});
    return VerifyAuditFiles(files);
}

mode_t ModeOf(const QString &path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The process's umask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t saved_;
};

const char *const kSharedFolderVariable = "KALVORA_TEST_SHARED_TRAIL";
constexpr gid_t kNogroup = 65534; // user 65534's group

} // namespace

class tst_AuditFile : public QObject {
    Q_OBJECT
private slots:
    void concurrentWritersKeepOneWholeChain() {
        QTemporaryDir dir;
        constexpr int kWriters = 4;
        constexpr int kLinesEach = 40;
        std::vector<std::thread> writers;
        std::atomic<int> failures{0};
        for (int writer = 0; writer < kWriters; ++writer)
            writers.emplace_back([&dir, &failures, writer] {
                for (int i = 0; i < kLinesEach; ++i) {
                    try {
                        AppendAuditRecord(dir.path(),
                                          AuditRecord{QDateTime::currentDateTimeUtc(),
                                                      {{QStringLiteral("writer"), writer}},
                                                      {{QStringLiteral("chamber"), i}},
                                                      QJsonValue(QJsonValue::Null),
                                                      QStringLiteral("sent"),
                                                      QString(),
                                                      std::nullopt});
                    } catch (...) {
                        ++failures;
                    }
                }
            });
        for (std::thread &writer : writers)
            writer.join();
        QCOMPARE(failures.load(), 0);
        QList<AuditFileBytes> files;
        const QDir folder(dir.path());
        for (const QString &name :
             folder.entryList({QStringLiteral("audit-*.jsonl")}, QDir::Files, QDir::Name))
            files.append({name, ReadAll(folder.filePath(name))});
        const AuditVerification verified = VerifyAuditFiles(files);
        QVERIFY2(verified.intact, qPrintable(verified.failure));
        QVERIFY(verified.notes.isEmpty());
        QCOMPARE(verified.lines, qint64(kWriters * kLinesEach));
        QCOMPARE(verified.head.sequence, qint64(kWriters * kLinesEach));
    }

    void unwritableFolderNamesTheFileAndTheReason() {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(QStringLiteral("plain")), "x"));
        try {
            AppendAuditRecord(dir.filePath(QStringLiteral("plain/trail")),
                              AuditRecord{QDateTime::currentDateTimeUtc(),
                                          {},
                                          {},
                                          {},
                                          QStringLiteral("sent"),
                                          QString(),
                                          std::nullopt});
            QFAIL("appended below a regular file");
        } catch (const InOutError &error) {
            QVERIFY2(
                error.message().startsWith(QStringLiteral("The audit trail cannot be written (") +
                                           dir.filePath(QStringLiteral("plain/trail"))),
                qPrintable(error.message()));
        }
    }

    // Who may write the folder may take its lock and append: a reader of a log folder cannot
    // open the lock (and so cannot stall the writers by holding it), and in a folder its group
    // may write the group may append. The umask applies; a lock we own that is wider is narrowed.
    void modesFollowWhoMayWriteTheFolder_data() {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("lockBefore"); // 0: no lock file yet
        QTest::addColumn<int>("lockMode");
        QTest::addColumn<int>("trailMode");
        QTest::newRow("the owner's folder") << 0755 << 022 << 0 << 0600 << 0644;
        QTest::newRow("a service's folder its group reads") << 0750 << 027 << 0 << 0600 << 0640;
        QTest::newRow("a shared folder, umask 007") << 02770 << 007 << 0 << 0660 << 0660;
        QTest::newRow("a shared folder, umask 022") << 02775 << 022 << 0 << 0640 << 0644;
        QTest::newRow("a wide lock of ours narrowed") << 0750 << 027 << 0644 << 0600 << 0640;
        QTest::newRow("a wide lock in a shared folder") << 02770 << 007 << 0666 << 0660 << 0660;
    }
    void modesFollowWhoMayWriteTheFolder() {
        QFETCH(int, folderMode);
        QFETCH(int, mask);
        QFETCH(int, lockBefore);
        QFETCH(int, lockMode);
        QFETCH(int, trailMode);
        QTemporaryDir dir;
        const QString lock = dir.filePath(QStringLiteral(".audit.lock"));
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(folderMode)), 0);
        if (lockBefore) {
            QVERIFY(WriteFile(lock, {}));
            QCOMPARE(::chmod(QFile::encodeName(lock).constData(), mode_t(lockBefore)), 0);
        }
        {
            const Umask scoped{mode_t(mask)};
            AppendAuditRecord(dir.path(), RecordAt(QDateTime::currentDateTimeUtc()));
        }
        QCOMPARE(ModeOf(lock), mode_t(lockMode));
        const QStringList trails = QDir(dir.path()).entryList({QStringLiteral("audit-*.jsonl")});
        QCOMPARE(trails.size(), 1);
        QCOMPARE(ModeOf(dir.filePath(trails[0])), mode_t(trailMode));
    }

    // Two operators of a folder of their group (mode 2770, umask 007) write in turn: the first
    // makes the files, the second (user 65534, in the folder's group) appends to them.
    void operatorsOfASharedFolderWriteInTurn() {
        if (::geteuid() != 0)
            QSKIP("needs root to run the second operator as another user");
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        QCOMPARE(::chown(folder.constData(), 0, kNogroup), 0);
        QCOMPARE(::chmod(folder.constData(), 02770), 0);
        {
            const Umask scoped(007);
            AppendAuditRecord(dir.path(), RecordAt(QDateTime::currentDateTimeUtc()));
        }
        const ChildResult child =
            RunTestFunctionAsNobody(QStringLiteral("secondOperatorAppends"),
                                    QLatin1String(kSharedFolderVariable), dir.path());
        QVERIFY2(child.passed, child.output.constData());
        const AuditVerification verified = VerifyFolder(dir.path());
        QVERIFY2(verified.intact, qPrintable(verified.failure));
        QCOMPARE(verified.lines, qint64(2));
    }
    void secondOperatorAppends() {
        const QString folder = qEnvironmentVariable(kSharedFolderVariable);
        if (folder.isEmpty() || ::geteuid() == 0)
            QSKIP("runs only as the child of operatorsOfASharedFolderWriteInTurn");
        const Umask scoped(007);
        try {
            AppendAuditRecord(folder, RecordAt(QDateTime::currentDateTimeUtc()));
        } catch (const InOutError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    // A link planted in the folder is never followed: the write is refused, naming it, and
    // neither what it points at nor a missing target is touched.
    void plantedLinksAreRefused_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("the month's file") << "audit-2026-12.jsonl" << true;
        QTest::newRow("the month's file, to a missing file") << "audit-2026-12.jsonl" << false;
        QTest::newRow("the lock, to a missing file") << ".audit.lock" << false;
        QTest::newRow("the lock, to a file") << ".audit.lock" << true;
        QTest::newRow("an earlier month's file") << "audit-2026-11.jsonl" << true;
    }
    void plantedLinksAreRefused() {
        QFETCH(QString, planted);
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("root-only"));
        const QByteArray kept = "not a trail\n";
        if (targetExists)
            QVERIFY(WriteFile(target, kept));
        const QString link = dir.filePath(planted);
        QVERIFY(QFile::link(target, link));
        try {
            AppendAuditRecord(dir.path(),
                              RecordAt(QDateTime({2026, 12, 11}, {9, 0}, QTimeZone::utc())));
            QFAIL("appended through a planted link");
        } catch (const InOutError &error) {
            QVERIFY2(error.message().contains(link + QStringLiteral(": a symbolic link")),
                     qPrintable(error.message()));
        }
        if (targetExists)
            QCOMPARE(ReadAll(target), kept);
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    // Nor is anything but a regular file taken: a FIFO would stall the writer for good.
    void fifosAreRefused_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("the month's file") << "audit-2026-12.jsonl";
        QTest::newRow("the lock") << ".audit.lock";
    }
    void fifosAreRefused() {
        QFETCH(QString, planted);
        QTemporaryDir dir;
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(planted)).constData(), 0644), 0);
        try {
            AppendAuditRecord(dir.path(),
                              RecordAt(QDateTime({2026, 12, 11}, {9, 0}, QTimeZone::utc())));
            QFAIL("appended to a FIFO");
        } catch (const InOutError &error) {
            QVERIFY2(error.message().contains(dir.filePath(planted) +
                                              QStringLiteral(": not a regular file")),
                     qPrintable(error.message()));
        }
    }

    // The clock stepped back across a month's end: the line goes on in the newest month's file,
    // so the files in the order of their names stay one chain.
    void clockSteppedBackAcrossAMonthsEnd() {
        QTemporaryDir dir;
        for (const QDateTime &moment : {QDateTime({2026, 12, 31}, {23, 50}, QTimeZone::utc()),
                                        QDateTime({2027, 1, 1}, {0, 0, 10}, QTimeZone::utc()),
                                        QDateTime({2026, 12, 31}, {23, 59, 58}, QTimeZone::utc()),
                                        QDateTime({2027, 1, 1}, {0, 0, 5}, QTimeZone::utc())})
            AppendAuditRecord(dir.path(), RecordAt(moment));
        const AuditVerification verified = VerifyFolder(dir.path());
        QVERIFY2(verified.intact, qPrintable(verified.failure));
        QCOMPARE(verified.lines, qint64(4));
        QCOMPARE(AuditLines(ReadAll(dir.filePath(QStringLiteral("audit-2026-12.jsonl")))).size(),
                 1);
        // The line keeps the moment the clock gave.
        QCOMPARE(AuditLines(ReadAll(dir.filePath(QStringLiteral("audit-2027-01.jsonl"))))
                     .at(1)
                     .value(QStringLiteral("utc"))
                     .toString(),
                 QStringLiteral("2026-12-31T23:59:58.000Z"));
    }
};

QTEST_MAIN(tst_AuditFile)
#include "tst_AuditFile.moc"
