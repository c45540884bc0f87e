#pragma once

#include <QListWidget>
#include <QString>
#include <QStringList>

namespace quorrin::maintenance {

// Alphabetical order of the sorted list: letter case is ignored, and only texts that differ in
// nothing but case are ordered by their exact characters.
bool alphabeticallyBefore(const QString& a, const QString& b);

// A single-selection list box that keeps its items in alphabetical order by itself: items are
// added in any order and stand where the order puts them. A batch of items is put in place at
// once, so that filling the list with thousands of texts costs one sort and one insertion.
class SortedListBox : public QListWidget {
    Q_OBJECT

public:
    explicit SortedListBox(QWidget* parent = nullptr);

    // Adds one item at its place in the order.
    void AddItem(const QString& text);
    // Adds every text at its place in the order.
    void addItemsInOrder(QStringList texts);
    // The texts of all items, top to bottom.
    QStringList texts() const;
};

}  // namespace quorrin::maintenance
