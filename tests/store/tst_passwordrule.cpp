// Which passwords can be stored and passed on to the SSH client: every refusal with its reason,
// the order in which the reasons are found, and that exactly the refused passwords are those that
// would not come back from the store or would not reach the client unchanged.
#include "store/Cipher.h"
#include "store/PasswordRule.h"
#include "support/TestStore.h"

#include <QtTest>

using namespace quorrin;
using store::passwordProblem;

namespace {

const QString kLineBreak = QStringLiteral("the password holds a line break, which a password cannot contain");
const QString kNulCharacter = QStringLiteral("the password holds a NUL character, which a password cannot contain");

QString unrepresentable(int position)
{
    return QStringLiteral("character %1 of the password cannot be stored: passwords are kept in the Windows-1252 "
                          "character set, which does not have it")
        .arg(position);
}

QString tooLong(int length)
{
    return QStringLiteral("the password is %1 characters long; a password can have at most 77 characters").arg(length);
}

}  // namespace

class PasswordRuleTest : public QObject {
    Q_OBJECT

private slots:
    void typedPasswords_data();
    void typedPasswords();
    void loginPasswords_data();
    void loginPasswords();
    void sentences_data();
    void sentences();
};

void PasswordRuleTest::typedPasswords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("reason");  // empty: it can be stored

    QTest::newRow("one character") << "x" << QString();
    QTest::newRow("77 characters") << QString(77, QLatin1Char('a')) << QString();
    QTest::newRow("short form, 77 characters") << QLatin1Char('#') + QString(76, QLatin1Char('b')) << QString();
    QTest::newRow("euro sign, tab and Latin-1") << QStringLiteral("\u20ac\t\u00e9\u00ff") << QString();
    QTest::newRow("code 0x81 and form feed") << QStringLiteral("a\u0081\fb") << QString();

    QTest::newRow("empty") << QString() << QStringLiteral("the password is empty");
    QTest::newRow("line feed") << QStringLiteral("pass\nword") << kLineBreak;
    QTest::newRow("carriage return") << QStringLiteral("pass\rword") << kLineBreak;
    QTest::newRow("carriage return at the end") << QStringLiteral("password\r") << kLineBreak;
    QTest::newRow("NUL character") << QStringLiteral("pass") + QChar(0) + QStringLiteral("word") << kNulCharacter;
    QTest::newRow("Greek letter third") << QStringLiteral("ab\u03a9cd") << unrepresentable(3);
    QTest::newRow("outside the BMP second") << QStringLiteral("a\U0001F511b") << unrepresentable(2);
    QTest::newRow("78 characters") << QString(78, QLatin1Char('a')) << tooLong(78);
    QTest::newRow("200 characters") << QString(200, QLatin1Char('z')) << tooLong(200);
    // When several reasons hold, the first in the rule's order is given.
    QTest::newRow("too long with a line break") << QString(80, QLatin1Char('a')) + QLatin1Char('\n') << kLineBreak;
    QTest::newRow("too long with a Greek letter")
        << QString(80, QLatin1Char('a')) + QChar(0x3a9) << unrepresentable(81);
    QTest::newRow("line break and a NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("\n") << kLineBreak;
}

// The rule refuses a password exactly when the store could not give it back or the client could
// not be given it: enciphered and deciphered again it must be itself, and its login form must
// travel as the one line the client reads.
void PasswordRuleTest::typedPasswords()
{
    QFETCH(QString, password);
    QFETCH(QString, reason);
    const store::CipherSettings cipher = testsupport::randomCipherSettings();

    const std::optional<QString> problem = passwordProblem(password, cipher);
    QCOMPARE(problem.value_or(QString()), reason);

    const std::optional<QByteArray> stored = store::encipher(password, cipher);
    const bool comesBack = stored && store::decipher(*stored, cipher) == std::optional<QString>(password);
    const QString login = store::loginPassword(password, cipher);
    const bool travels = !login.contains(QLatin1Char('\n')) && !login.contains(QLatin1Char('\r'))
        && !login.contains(QChar(0));
    QCOMPARE(!problem.has_value(), comesBack && travels);
    QCOMPARE(store::loginPasswordProblem(login).has_value(), !travels);

    if (problem && !password.isEmpty())
        QVERIFY2(!problem->contains(password), qPrintable(*problem));
}

void PasswordRuleTest::loginPasswords_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("reason");  // empty: it can be passed on

    // The expansion of a short form of 77 characters: longer than any stored password.
    QTest::newRow("92 characters") << QString(92, QLatin1Char('q')) << QString();
    QTest::newRow("outside Windows-1252") << QStringLiteral("\u03a9\U0001F511") << QString();
    QTest::newRow("line feed") << QStringLiteral("zyxwvut\nsrqponmlk") << kLineBreak;
    QTest::newRow("carriage return") << QStringLiteral("\rsecret") << kLineBreak;
    QTest::newRow("NUL character") << QStringLiteral("secret") + QChar(0) << kNulCharacter;
}

void PasswordRuleTest::loginPasswords()
{
    QFETCH(QString, login);
    QFETCH(QString, reason);
    QCOMPARE(store::loginPasswordProblem(login).value_or(QString()), reason);
}

void PasswordRuleTest::sentences_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one letter") << "x"
                                << "X.";
    QTest::newRow("a reason of the rule")
        << kLineBreak << "The password holds a line break, which a password cannot contain.";
    QTest::newRow("starts with a digit") << "78 characters"
                                         << "78 characters.";
}

void PasswordRuleTest::sentences()
{
    QFETCH(QString, reason);
    QFETCH(QString, sentence);
    QCOMPARE(store::asSentence(reason), sentence);
}

QTEST_GUILESS_MAIN(PasswordRuleTest)
#include "tst_passwordrule.moc"
