// The twips scale: its factor from a font's dialog base units, and twips in pixels.

#include "ui/Twips.h"

#include <QApplication>
#include <QTest>

using quorrin::ui::FontBase;
using quorrin::ui::TwipsScale;

// Fixed numbers test the arithmetic; only the last test depends on the font of the running
// application.
class TestTwipsScale : public QObject {
    Q_OBJECT

private slots:
    void factorFromBaseUnits_data()
    {
        QTest::addColumn<qreal>("letterWidth");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("pointSize");
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<qreal>("fontFactor");
        // The expected factor is the larger of width / 6 and height / 13, and the font factor is
        // point size / 8.25.
        QTest::newRow("the reference font") << qreal(6) << qreal(13) << qreal(8.25) << qreal(1) << qreal(1);
        // 7.5 / 6 = 1.25 beats 14 / 13, about 1.08.
        QTest::newRow("wider: the width counts")
            << qreal(7.5) << qreal(14) << qreal(9) << qreal(1.25) << qreal(9 / 8.25);
        // 19.5 / 13 = 1.5 beats 6 / 6 = 1.
        QTest::newRow("taller: the height counts")
            << qreal(6) << qreal(19.5) << qreal(12) << qreal(1.5) << qreal(12 / 8.25);
        QTest::newRow("smaller") << qreal(4.5) << qreal(9.75) << qreal(6) << qreal(0.75) << qreal(6 / 8.25);
        // Without measurements both factors fall back to 1, even though the point size is 9.
        QTest::newRow("unmeasurable") << qreal(0) << qreal(0) << qreal(9) << qreal(1) << qreal(1);
    }
    void factorFromBaseUnits()
    {
        QFETCH(qreal, letterWidth);
        QFETCH(qreal, height);
        QFETCH(qreal, pointSize);
        QFETCH(qreal, factor);
        QFETCH(qreal, fontFactor);
        const TwipsScale scale = TwipsScale::forBase(FontBase{letterWidth, height}, pointSize);
        QCOMPARE(scale.factor(), factor);
        QCOMPARE(scale.fontFactor(), fontFactor);
        QCOMPARE(scale.pointSize(13.5), 13.5 * fontFactor);
    }

    void twipsInPixels_data()
    {
        QTest::addColumn<qreal>("factor");
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("pixels");
        QTest::newRow("15 twips a pixel") << qreal(1) << 1095 << 73;
        // 1949 / 15 is about 129.93, which cutting would turn into 129.
        QTest::newRow("rounded, not cut") << qreal(1) << 1949 << 130;
        QTest::newRow("scaled") << qreal(1.5) << 1095 << 110;  // 109.5
        // 120 / 15 = 8 pixels, times 1.25 gives 10.
        QTest::newRow("scaled down") << qreal(1.25) << 120 << 10;
    }
    void twipsInPixels()
    {
        QFETCH(qreal, factor);
        QFETCH(int, twips);
        QFETCH(int, pixels);
        const TwipsScale scale(factor, factor);
        QCOMPARE(scale.fromTwips(twips), pixels);
        // Only pixels survive the round trip: at 1.5, 110 pixels are 1100 twips, not the 1095 they
        // came from.
        QCOMPARE(scale.fromTwips(scale.toTwips(pixels)), pixels);
    }

    // Controls that meet in twips meet in pixels, whatever the rounding of each edge.
    void neighboursStayNeighbours()
    {
        for (const qreal factor : {1.0, 1.234, 1.5, 1.851, 2.0}) {
            const TwipsScale scale(factor, factor);
            const QRect refresh = scale.rect(120, 120, 1095, 375);
            // Starts at the twips where the first rectangle ends. At factor 1.5 that edge is 1215
            // twips, or 121.5 pixels, and both must round it alike.
            const QRect next = scale.rect(120 + 1095, 120 + 375, 100, 100);
            // QRect::right() is the last pixel inside, hence the + 1.
            QCOMPARE(refresh.right() + 1, next.left());
            QCOMPARE(refresh.bottom() + 1, next.top());
            QCOMPARE(scale.size(7470, 8265), QSize(scale.fromTwips(7470), scale.fromTwips(8265)));
        }
    }

    // The application's scale follows the application font.
    void applicationScaleFollowsTheFont()
    {
        const QFont original = QApplication::font();
        const TwipsScale before = TwipsScale::application();
        QCOMPARE(before.factor(), TwipsScale::forFont(original).factor());
        QFont larger = original;
        larger.setPointSizeF(original.pointSizeF() * 2);
        QApplication::setFont(larger);
        const TwipsScale after = TwipsScale::application();
        // Restored before the checks, because a failing check returns from the function at once
        // and would leave the larger font set.
        QApplication::setFont(original);
        // Measured letter sizes need not double exactly with the point size, so 1.8 is enough
        // here; the font factor must double.
        QVERIFY(after.factor() > before.factor() * 1.8);
        QCOMPARE(after.fontFactor(), before.fontFactor() * 2);
        QCOMPARE(TwipsScale::application().factor(), before.factor());
    }
};

QTEST_MAIN(TestTwipsScale)
#include "tst_twipsscale.moc"
