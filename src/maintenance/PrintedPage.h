#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace quorrin::maintenance {

// What a drawing surface keeps of everything printed on it since it was last cleared: each print
// as a run of text with the font size and bold state it was printed in, whether it ended the line,
// and where it began; and the tab-free pieces of text to paint, each at its place and with the
// offset of its first character in the printed text (the lines joined by line feeds).
//
// Printing works like a print head: it starts at the top left corner; a print that stays on the
// line leaves the position after its text, and a print that ends the line moves it to the left
// edge, one line height of the current font further down. A TAB character moves the position to
// the next tab stop; tab stops stand every tabColumns average character widths of the current font
// (print zones, as a character terminal has them), so labels of similar length line up whatever the
// typeface. Positions are in device-independent pixels.
//
// Font sizes are printed as drawn; the page paints them grown by its font scale, the same scale
// that the window's geometry takes from the application font. A run keeps its size as printed.
struct PrintedRun {
    QString text;
    qreal pointSize = 0;
    bool bold = false;
    bool endsLine = false;
    QPointF start;
};

struct PrintedPiece {
    QString text;
    QFont font;
    QPointF topLeft;
    qsizetype offset = 0;
};

enum class LineEnd { Stay, End };

class PrintedPage {
public:
    explicit PrintedPage(const QString& family = QStringLiteral("Arial"), qreal pointSize = 8.25, int tabColumns = 7,
                         qreal fontScale = 1);

    // Forgets everything printed; the position returns to the top left corner. The font stays.
    void clear();
    void setFontSize(qreal pointSize);
    void setFontBold(bool bold);
    // The font that prints now, at its painted size.
    QFont font() const { return m_font; }

    void print(const QString& text, LineEnd end);

    const std::vector<PrintedRun>& runs() const { return m_runs; }
    const std::vector<PrintedPiece>& pieces() const { return m_pieces; }
    QPointF position() const { return m_position; }
    // The printed text, one entry per line in the order printed (TAB characters kept); a line
    // that was not ended yet is the last entry. Empty when nothing was printed.
    QStringList lines() const;
    // The distance of the tab stops in the current font.
    qreal tabStopWidth() const;

    // Called after every change (a print or a clearing), so that a surface can repaint.
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

private:
    void changed();

    QFont m_font;
    qreal m_pointSize;
    int m_tabColumns;
    qreal m_fontScale;
    QPointF m_position;
    qsizetype m_nextOffset = 0;  // where the next print starts in the printed text
    std::vector<PrintedRun> m_runs;
    std::vector<PrintedPiece> m_pieces;
    std::function<void()> m_changed;
};

}  // namespace quorrin::maintenance
