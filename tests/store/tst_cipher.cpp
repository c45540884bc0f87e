// The password cipher: round trips, the key slice chosen by length, code 0 in the store, the
// lengths without a key, the Windows-1252 codes and the "#" short form.
#include "store/Cipher.h"
#include "store/Cp1252.h"
#include "store/ServerCursor.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quorrin::store;

namespace {

// A key of the proper form in which any four neighbouring characters differ, so that a slice cut
// one place off or repeated with the wrong period gives other codes.
CipherSettings testSettings()
{
    // The step 7 shares no factor with the 36 characters, so the index i * 7 + 3 visits all of
    // them before it repeats: the key starts d, k, r, y, 5, c, j, q. No key character is zero, so
    // XOR with the key changes every code.
    const QByteArray alphabet = QByteArrayLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QByteArray key;
    for (int i = 0; i < kCipherKeyLength; ++i)
        key.append(alphabet[(i * 7 + 3) % alphabet.size()]);
    // The prefix and the suffix differ in text and length, so shortForm would notice them swapped.
    return {key, QByteArrayLiteral("qwertyu"), QByteArrayLiteral("asdfghjkl")};
}

// A password of length n mixing ASCII, "#", Latin-1 and the Windows-1252 characters of 0x80..0x9F.
QString samplePassword(int n)
{
    // Sixteen characters, each with a Windows-1252 code, so cp1252::encode never refuses a sample.
    // The step 5 below shares no factor with 16, so a sample of 16 or more characters holds them
    // all. The length shifts the start: length 1 gives pool[1], the Z.
    const QString pool = QStringLiteral("aZ9#!\u00e9\u20ac\u00ff\u0081\u0178 ~\u00a0\u2014\u2030\u008d");
    QString text;
    for (int i = 0; i < n; ++i)
        text.append(pool[(i * 5 + n) % pool.size()]);
    return text;
}

}  // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name. Round trips alone
// would also pass for a cipher that takes the wrong key characters in both directions, so
// keyPositions works out the expected codes itself, and codeZeroSurvivesStore takes the codes
// through a store file.
class CipherTest : public QObject {
    Q_OBJECT

private slots:
    void roundTripEveryLength_data();
    void roundTripEveryLength();
    void everyCodeValue_data();
    void everyCodeValue();
    void cp1252Characters_data();
    void cp1252Characters();
    void keyPositions_data();
    void keyPositions();
    void lengthsWithoutKey_data();
    void lengthsWithoutKey();
    void codeZeroSurvivesStore();
    void shortForm_data();
    void shortForm();
};

void CipherTest::roundTripEveryLength_data()
{
    QTest::addColumn<int>("length");
    // These are the lengths that have a key slice; lengthsWithoutKey takes the ones just outside,
    // 0 and 78.
    for (int n = 1; n <= kCipherKeyLength; ++n)
        QTest::addRow("length %d", n) << n;
}

void CipherTest::roundTripEveryLength()
{
    QFETCH(int, length);
    const CipherSettings settings = testSettings();

    const QString plain = samplePassword(length);
    const auto stored = encipher(plain, settings);
    QVERIFY(stored);
    QCOMPARE(stored->size(), length);
    const QByteArray codes = *cp1252::encode(plain);
    // Holds for any password, since a code stays the same under XOR only if its key character is
    // zero.
    for (int i = 0; i < length; ++i)
        QVERIFY2((*stored)[i] != codes[i], qPrintable(QStringLiteral("position %1 unchanged").arg(i + 1)));
    QCOMPARE(decipher(*stored, settings), plain);

    // And the other way: any stored text deciphers to a password that enciphers back to it.
    QByteArray storedFirst;
    // 37 is odd, so the codes of one text all differ modulo 256, and the length shifts the start:
    // length 1 gives the code 11, length 2 gives 22 and 59.
    for (int i = 0; i < length; ++i)
        storedFirst.append(char((i * 37 + length * 11) % 256));
    const auto deciphered = decipher(storedFirst, settings);
    QVERIFY(deciphered);
    QCOMPARE(encipher(*deciphered, settings), storedFirst);
}

void CipherTest::everyCodeValue_data()
{
    QTest::addColumn<int>("code");
    for (int code = 0; code < 256; ++code)
        QTest::addRow("code 0x%02x", code) << code;
}

void CipherTest::everyCodeValue()
{
    QFETCH(int, code);
    const CipherSettings settings = testSettings();
    // Spreads the codes over the lengths 1 to 77, so that each length has a key slice: code 0
    // gives length 1, code 76 gives 77, code 77 starts again at 1 and code 255 gives 25.
    const int length = static_cast<int>(code % kCipherKeyLength) + 1;

    // As a stored code.
    const QByteArray stored(length, char(code));
    const auto deciphered = decipher(stored, settings);
    QVERIFY(deciphered);
    QCOMPARE(encipher(*deciphered, settings), stored);

    // As a typed character.
    const QString character = cp1252::decode(QByteArray(1, char(code)));
    // Every code has to decode to exactly one character, the undefined ones too; otherwise a
    // deciphered password would change its length and be enciphered with another key slice.
    QCOMPARE(character.size(), 1);
    QCOMPARE(cp1252::encode(character), QByteArray(1, char(code)));
    const QString plain(length, character[0]);
    const auto enciphered = encipher(plain, settings);
    QVERIFY(enciphered);
    QCOMPARE(decipher(*enciphered, settings), plain);
}

void CipherTest::cp1252Characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codes");  // empty: not representable
    // Counted from 0 in UTF-16 units, and -1 when the whole text can be encoded.
    QTest::addColumn<int>("firstUnrepresentable");

    QTest::newRow("ascii") << QStringLiteral("Ab 0~") << QByteArray("Ab 0~") << -1;
    QTest::newRow("euro and dashes") << QStringLiteral("\u20ac\u2013\u2014") << QByteArray("\x80\x96\x97") << -1;
    QTest::newRow("first and last of 0x80..0x9f") << QStringLiteral("\u20ac\u0178") << QByteArray("\x80\x9f") << -1;
    QTest::newRow("undefined codes as C1 controls")
        << QStringLiteral("\u0081\u008d\u008f\u0090\u009d") << QByteArray("\x81\x8d\x8f\x90\x9d") << -1;
    QTest::newRow("latin-1 range") << QStringLiteral("\u00a0\u00e9\u00ff") << QByteArray("\xa0\xe9\xff") << -1;
    // Code 0x80 belongs to the euro sign, so U+0080 has no code left. U+0081 in the row above has
    // one, because 0x81 stands for no other character.
    QTest::newRow("C1 control with a character of its own") << QStringLiteral("ab\u0080") << QByteArray() << 2;
    QTest::newRow("beyond latin-1") << QStringLiteral("x\u0100y") << QByteArray() << 1;
    // The character is a surrogate pair, and the index is that of its first half, after p and w.
    QTest::newRow("outside the BMP") << QStringLiteral("pw\U0001F600") << QByteArray() << 2;
}

void CipherTest::cp1252Characters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codes);
    QFETCH(int, firstUnrepresentable);
    const CipherSettings settings = testSettings();

    QCOMPARE(cp1252::firstUnrepresentable(text), firstUnrepresentable);
    if (codes.isEmpty()) {
        QVERIFY(!cp1252::encode(text));
        // These texts are 3 or 4 units long, lengths that have a key slice, so it is the character
        // that makes encipher refuse them.
        QVERIFY(!encipher(text, settings));
    } else {
        QCOMPARE(cp1252::encode(text), codes);
        QCOMPARE(cp1252::decode(codes), text);
    }
}

void CipherTest::keyPositions_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("keyPositions");  // key characters used, from 1, repeating

    QTest::newRow("1") << 1 << QList<int>{1};
    // The slice starts at the key position equal to the length and holds four characters, so the
    // fifth code takes position 5 again.
    QTest::newRow("5") << 5 << QList<int>{5, 6, 7, 8, 5};
    // Only three key characters are left from position 75 on, so the slice is shorter and repeats
    // every three codes.
    QTest::newRow("75") << 75 << QList<int>{75, 76, 77};
    QTest::newRow("76") << 76 << QList<int>{76, 77};
    QTest::newRow("77") << 77 << QList<int>{77};
}

void CipherTest::keyPositions()
{
    QFETCH(int, length);
    QFETCH(QList<int>, keyPositions);
    const CipherSettings settings = testSettings();

    const QString plain = samplePassword(length);
    const QByteArray codes = *cp1252::encode(plain);
    const auto stored = encipher(plain, settings);
    QVERIFY(stored);
    for (int i = 0; i < length; ++i) {
        const int keyPosition = keyPositions[i % keyPositions.size()];
        // The list counts key positions from 1, the array from 0. At length 75 the fourth code (i
        // = 3) takes keyPositions[0], which is 75, so cipherKey[74].
        const char expected = char(codes[i] ^ settings.cipherKey[keyPosition - 1]);
        QVERIFY2((*stored)[i] == expected, qPrintable(QStringLiteral("position %1").arg(i + 1)));
    }
    // Four characters, or what is left of the key: length 75 gives 77 - 75 + 1 = 3, and length 77
    // gives 1.
    QCOMPARE(KeySlice(length, settings)->size(), std::min<qsizetype>(4, kCipherKeyLength - length + 1));
}

void CipherTest::lengthsWithoutKey_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("78") << 78;
    QTest::newRow("200") << 200;
}

void CipherTest::lengthsWithoutKey()
{
    QFETCH(int, length);
    const CipherSettings settings = testSettings();

    QVERIFY(!KeySlice(length, settings));
    // The letter a has a code, so only the length can be the reason for the refusal.
    QVERIFY(!encipher(QString(length, QLatin1Char('a')), settings));
    QVERIFY(!decipher(QByteArray(length, 'a'), settings));
}

void CipherTest::codeZeroSurvivesStore()
{
    const CipherSettings settings = testSettings();
    // Length 5 takes key positions 5 to 8, here 5cjq, so the password below is 5XjY5 and its
    // first, third and fifth codes become 0.
    const QByteArray slice = *KeySlice(5, settings);
    // Positions 1, 3 and 5 equal their key characters; upper-case letters never occur in a key.
    const QString plain = QString::fromLatin1(slice.left(1) + 'X' + slice.mid(2, 1) + 'Y' + slice.left(1));
    const auto stored = encipher(plain, settings);
    QVERIFY(stored);
    QCOMPARE(stored->at(0), '\0');
    QCOMPARE(stored->at(2), '\0');
    QCOMPARE(stored->at(4), '\0');

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Servers.mdb"));
    createStore(file);
    {
        // The block destroys the writing cursor before the reader opens the same file.
        ServerCursor cursor(file);
        cursor.open();
        cursor.AddNew();
        cursor.write(Field::Domain, QStringLiteral("zero.example"));
        cursor.write(Field::ServerPassword, *stored);
        cursor.Update();
    }
    ServerCursor reader(file);
    reader.open();
    QVERIFY(reader.FindFirst(QStringLiteral("zero.example")));
    // The raw bytes are compared before deciphering: a text that ended at its first zero code
    // would come back empty here.
    QCOMPARE(reader.bytes(Field::ServerPassword), *stored);
    QCOMPARE(decipher(reader.bytes(Field::ServerPassword), settings), plain);
}

void CipherTest::shortForm_data()
{
    QTest::addColumn<QString>("deciphered");
    QTest::addColumn<QString>("login");

    const CipherSettings settings = testSettings();
    const QString prefix = QString::fromLatin1(settings.passwordPrefix);
    const QString suffix = QString::fromLatin1(settings.passwordSuffix);

    QTest::newRow("short form") << QStringLiteral("#Pw\u00e9") << prefix + QStringLiteral("Pw\u00e9") + suffix;
    QTest::newRow("# alone") << QStringLiteral("#") << prefix + suffix;
    // Only the first sign is a mark; the second is part of the password.
    QTest::newRow("## keeps the second") << QStringLiteral("##") << prefix + QStringLiteral("#") + suffix;
    QTest::newRow("# inside") << QStringLiteral("pa#ss") << QStringLiteral("pa#ss");
    QTest::newRow("# at the end") << QStringLiteral("pass#") << QStringLiteral("pass#");
    QTest::newRow("# after a space") << QStringLiteral(" #pass") << QStringLiteral(" #pass");
    // U+FF03 looks like the number sign but is another character, so nothing is expanded.
    QTest::newRow("fullwidth number sign") << QStringLiteral("\uff03pass") << QStringLiteral("\uff03pass");
    QTest::newRow("plain") << QStringLiteral("s3cret") << QStringLiteral("s3cret");
}

void CipherTest::shortForm()
{
    QFETCH(QString, deciphered);
    QFETCH(QString, login);
    QCOMPARE(loginPassword(deciphered, testSettings()), login);
}

QTEST_GUILESS_MAIN(CipherTest)
#include "tst_cipher.moc"
