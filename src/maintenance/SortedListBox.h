#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

namespace quorrin::maintenance {

// A single-selection list box that keeps its items in alphabetical order by itself: items are
// added in any order and stand where the order puts them. A batch of items is put in place at
// once, so that filling the list with thousands of texts costs one sort and one insertion.
class SortedListBox : public QListWidget {
    Q_OBJECT

public:
    explicit SortedListBox(QWidget* parent = nullptr);

    // Adds every text at its place in the alphabetical order: letter case is ignored, and only
    // texts that differ in nothing but case are ordered by their exact characters.
    void addItemsInOrder(QStringList texts);
    // The texts of all items, top to bottom.
    QStringList texts() const;

protected:
    // Focused from the keyboard, the list selects its current item (the first when it has none),
    // so that the item the focus frame shows is the one Edit and Remove act on.
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace quorrin::maintenance
