/*
 * Keeps a list box sorted by rebuilding it: each batch is merged with the items already there,
 * sorted once and inserted in one call. Keyboard focus is also made to leave an item selected.
 */
#include "maintenance/SortedListBox.h"

#include <QFocusEvent>

#include <algorithm>

namespace quorrin::maintenance {

SortedListBox::SortedListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every item is one line of the same font: the view need not measure each one.
    setUniformItemSizes(true);
}

void SortedListBox::addItemsInOrder(QStringList texts)
{
    if (texts.isEmpty())
        return;
    // The old texts are copied out before clear() deletes their items. Clearing also drops the
    // selection and the current item, which are not restored.
    if (count() > 0) {
        texts += this->texts();
        clear();
    }
    // Case-folded keys once per text, then one sort.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(std::size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i)
        keys.emplace_back(texts.at(i).toCaseFolded(), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int folded = a.first.compare(b.first);
        if (folded != 0)
            return folded < 0;
        // "web1" and "Web1" fold to the same key; the exact comparison puts "Web1" first, as W has
        // the lower character code.
        return texts.at(a.second).compare(texts.at(b.second)) < 0;
    });
    QStringList ordered;
    ordered.reserve(texts.size());
    for (const auto& key : keys)
        ordered.append(texts.at(key.second));
    addItems(ordered);
}

QStringList SortedListBox::texts() const
{
    QStringList result;
    result.reserve(count());
    for (int i = 0; i < count(); ++i)
        result.append(item(i)->text());
    return result;
}

void SortedListBox::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // A mouse click picks its own item, so nothing is selected ahead of it.
    if (event->reason() == Qt::MouseFocusReason || count() == 0)
        return;
    if (!currentItem())
        setCurrentRow(0);
    else if (!currentItem()->isSelected())
        currentItem()->setSelected(true);
}

}  // namespace quorrin::maintenance
