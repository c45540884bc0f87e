// The change list's words and its CSV: quoting by RFC 4180, no field that a spreadsheet would
// run as a formula, and a server's control characters written as visible escapes.

#include "history/ChangeList.h"

#include <QTest>

using namespace quorrin;

// Each row of csvFields_data supplies the reason of one change, and csvFields compares the whole
// CSV text that changesCsv makes of it. listedChangesInTheirOrder covers the step before:
// filterChanges returns indexes into the list of changes, the form in which changesCsv takes its
// selection. The tests share no state, since each builds its own changes.
class TestChangeList : public QObject {
    Q_OBJECT

private slots:
    void csvFields_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << "connection refused" << QByteArray("connection refused");
        QTest::newRow("a comma") << "refused, twice" << QByteArray("\"refused, twice\"");
        QTest::newRow("quotes") << "said \"no\"" << QByteArray(R"("said ""no""")");
        // A line feed stays raw inside the quotes, unlike the carriage return and the tab below,
        // which become escapes and then need no quotes.
        QTest::newRow("a line end") << "md0 degraded\nmd1 degraded" << QByteArray("\"md0 degraded\nmd1 degraded\"");
        QTest::newRow("a carriage return") << "a\rb" << QByteArray("a\\rb");
        QTest::newRow("a tab") << "a\tb" << QByteArray("a\\tb");
        QTest::newRow("an escape and a bell") << "\x1b[2Jgone\a" << QByteArray("\\x1b[2Jgone\\x07");
        // The literal is split because \x takes every hex digit that follows: unsplit, \x9bb would
        // be one character.
        QTest::newRow("DEL and C1") << QString::fromUtf16(u"a\x7f\x9b"
                                                          u"b")
                                    << QByteArray("a\\x7f\\x9bb");
        QTest::newRow("a bidirectional override")
            << QString::fromUtf16(u"ok\u202eexe.txt") << QByteArray("ok\\u{202e}exe.txt");
        // The raw text's first character counts: the apostrophe is expected even though the
        // written field would begin with a backslash.
        QTest::newRow("a leading tab") << "\t=cmd|' /c calc'!A1" << QByteArray("'\\t=cmd|' /c calc'!A1");
        QTest::newRow("a leading carriage return") << "\r+1" << QByteArray("'\\r+1");
        // The apostrophe goes inside the quotes, so it is the first character of the value once a
        // reader has unquoted the field.
        QTest::newRow("a formula") << "=HYPERLINK(\"x\")" << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("a plus") << "+1" << QByteArray("'+1");
        QTest::newRow("a minus") << "-1" << QByteArray("'-1");
        QTest::newRow("an at sign") << "@SUM(1)" << QByteArray("'@SUM(1)");
        QTest::newRow("UTF-8") << "ü \u2014 ok" << QByteArray("\xc3\xbc \xe2\x80\x94 ok");
        QTest::newRow("empty") << "" << QByteArray();
    }

    void csvFields()
    {
        QFETCH(QString, reason);
        QFETCH(QByteArray, field);
        const QDateTime time(QDate(2026, 12, 24), QTime(14, 5, 9));
        // The second change must not appear in the CSV, as only index 0 is asked for.
        const QList<history::Change> changes{{time, "web1", "status", "online", false, "offline", true, reason},
                                             {time, "db2", "raid", "", false, "matches", false, "first"}};
        QCOMPARE(history::changesCsv(changes, {0}),
                 "time,server,aspect,old state,new state,reason\r\n2026-12-24 14:05:09,web1,status,online,offline,"
                     + field + "\r\n");
    }

    void listedChangesInTheirOrder()
    {
        const QDateTime time(QDate(2026, 12, 24), QTime(14, 5, 9));
        // All four have the same time, so the expected order can only be that of the list.
        const QList<history::Change> changes{{time, "web1", "status", "", false, "online", false, ""},
                                             {time, "db2", "raid", "", false, "matches", false, ""},
                                             {time, "web1", "raid", "", false, "differs", true, ""},
                                             {time, "web1", "status", "online", false, "offline", true, ""}};
        // An empty server or aspect matches all.
        QCOMPARE(history::filterChanges(changes, "web1", ""), (QList<qsizetype>{0, 2, 3}));
        QCOMPARE(history::filterChanges(changes, "", "raid"), (QList<qsizetype>{1, 2}));
        QCOMPARE(history::filterChanges(changes, "web1", "status"), (QList<qsizetype>{0, 3}));
        // Names match whole: "web" does not find web1.
        QCOMPARE(history::filterChanges(changes, "web", ""), QList<qsizetype>{});
        // Three line feeds: the header and two rows, as the empty reasons add none.
        QCOMPARE(history::changesCsv(changes, {3, 0}).count('\n'), 3);
        QCOMPARE(history::whatChanged(changes[3]), QStringLiteral("status: online \u2192 offline"));
        // An empty old state reads as a first check, with no arrow.
        QCOMPARE(history::whatChanged(changes[1]), QStringLiteral("raid: first checked, matches"));
    }
};

QTEST_GUILESS_MAIN(TestChangeList)
#include "tst_changelist.moc"
