#pragma once

#include <QAbstractListModel>
#include <QList>

#include <algorithm>

// A list model whose rows follow a wanted list in place: the rows whose entry is gone are removed, the
// others moved to their place, the new ones inserted and the kept ones brought up to date, each announced
// as it happens. Never a reset: a reset destroys every row's delegate and its view state (hover, a
// half-typed answer, the keyboard's row), and makes the view build every delegate again.
class InPlaceListModel : public QAbstractListModel
{
protected:
    using QAbstractListModel::QAbstractListModel;

    // Makes `rows` what `wanted` lists, in its order. `matches(row, entry)` tells the row that stands for
    // an entry; `make(entry)` makes the row of a new one; `update(row, entry)` brings a kept row up to its
    // entry and returns the roles that changed (none: nothing to announce); `removed(row)` gets each row
    // taken out, once its removal was announced. Returns whether any row was added, removed or moved.
    template <typename Row, typename Entry, typename Matches, typename Make, typename Update, typename Removed>
    bool follow(QList<Row>& rows, const QList<Entry>& wanted, Matches matches, Make make, Update update,
                Removed removed)
    {
        bool changed = false;
        const auto take = [&](int row) {
            beginRemoveRows(QModelIndex(), row, row);
            Row gone = rows.takeAt(row);
            endRemoveRows();
            removed(gone);
            changed = true;
        };
        // The rows whose entry is gone, from the end so that the rows before them keep their places.
        for (int row = int(rows.size()) - 1; row >= 0; --row) {
            const bool kept = std::any_of(wanted.cbegin(), wanted.cend(),
                                          [&](const Entry& entry) { return matches(rows[row], entry); });
            if (!kept)
                take(row);
        }
        for (int position = 0; position < wanted.size(); ++position) {
            const Entry& entry = wanted[position];
            int found = -1;
            for (int row = position; row < rows.size() && found < 0; ++row) {
                if (matches(rows[row], entry))
                    found = row;
            }
            if (found < 0) {
                beginInsertRows(QModelIndex(), position, position);
                rows.insert(position, make(entry));
                endInsertRows();
                changed = true;
                continue;
            }
            if (found != position) {
                beginMoveRows(QModelIndex(), found, found, QModelIndex(), position);
                rows.move(found, position);
                endMoveRows();
                changed = true;
            }
            if (const QList<int> roles = update(rows[position], entry); !roles.isEmpty())
                emit dataChanged(index(position), index(position), roles);
        }
        // Rows left over once every entry has its row: a second row for one entry, which the pass above
        // kept but did not place.
        while (rows.size() > wanted.size())
            take(int(rows.size()) - 1);
        return changed;
    }
};
