/*
 * Feeds a Qt list view from stored lines and ticks, passing on appended rows in batches. Append()
 * stores an item at once and queues a Publish(), which announces the rows beyond published_. Until
 * then Count() runs ahead of rowCount(), so the view's methods that need a model index publish
 * first. Tick changes are stored for any row but signalled only for published ones.
 */
#include "check_list.h"

#include <QMetaObject>
#include <QScrollBar>
#include <QSize>

#include "display_text.h"

namespace vorlen {

CheckListModel::CheckListModel(int itemHeight, QObject *parent) : QAbstractListModel(parent), itemHeight_(itemHeight) {}

// The list is flat: a valid parent is an item, and items have no children.
int CheckListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : published_; }

QVariant CheckListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= published_) return QVariant();
    const auto row = static_cast<size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(DisplayText(items_.Text(row)));
    case Qt::CheckStateRole: return items_.Ticked(row) ? Qt::Checked : Qt::Unchecked;
    case Qt::SizeHintRole: return QSize(0, itemHeight_);
    default: return QVariant();
    }
}

bool CheckListModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || index.row() >= published_ || role != Qt::CheckStateRole) return false;
    SetTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckListModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void CheckListModel::Clear() {
    beginResetModel();
    items_.Clear();
    published_ = 0;
    endResetModel();
}

void CheckListModel::Append(std::string_view line) {
    items_.Add(line);
    // One queued call serves every append made before the event loop runs it.
    if (!publishQueued_) {
        publishQueued_ = true;
        QMetaObject::invokeMethod(this, &CheckListModel::Publish, Qt::QueuedConnection);
    }
}

void CheckListModel::Publish() {
    publishQueued_ = false;
    // A direct Publish() or a Clear() may have come before the queued call and left nothing to
    // announce.
    if (Count() <= published_) return;
    // The range includes both ends: with 100 rows published and 130 stored, it is 100 to 129.
    // published_ has to change between the begin and end calls, as Qt expects of a row count.
    beginInsertRows(QModelIndex(), published_, Count() - 1);
    published_ = Count();
    endInsertRows();
}

void CheckListModel::TicksChanged(int first, int last) {
    // Rows not yet published need no signal, since the view reads their ticks once they are
    // inserted. On an empty list last becomes -1 and nothing is emitted.
    last = std::min(last, published_ - 1);
    if (first <= last) emit dataChanged(index(first), index(last), {Qt::CheckStateRole});
}

void CheckListModel::SetTicked(int row, bool ticked) {
    if (items_.Ticked(static_cast<size_t>(row)) == ticked) return;
    items_.SetTicked(static_cast<size_t>(row), ticked);
    TicksChanged(row, row);
}

void CheckListModel::ChangeAllTicks(TickChange change) {
    items_.ChangeAllTicks(change);
    TicksChanged(0, Count() - 1);
}

void CheckListModel::TickRows(const std::vector<int> &rows) {
    for (int row : rows)
        items_.SetTicked(static_cast<size_t>(row), true);
    // One signal spans the first to the last row given, including rows between them that did not
    // change; this is why the order must be ascending.
    if (!rows.empty()) TicksChanged(rows.front(), rows.back());
}

int CheckListModel::Find(int from, const std::function<bool(std::string_view)> &match) const {
    return static_cast<int>(items_.Find(static_cast<size_t>(std::max(from, 0)), match));
}

CheckListView::CheckListView(int itemHeight, QWidget *parent)
    : QListView(parent), model_(new CheckListModel(itemHeight, this)) {
    setModel(model_);
    // Every item reports the same height, so the view needn't measure each one.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int CheckListView::currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void CheckListView::setCurrentRow(int row) {
    // A row appended a moment ago has no valid index until it is published.
    model_->Publish();
    if (row >= 0 && row < model_->Count()) setCurrentIndex(model_->index(row));
}

QString CheckListView::text(int row) const { return QString::fromStdString(DisplayText(model_->Line(row))); }

int CheckListView::topRow() const {
    QModelIndex top = indexAt(QPoint(1, 1));
    return top.isValid() ? top.row() : 0;
}

void CheckListView::scrollToTop(int row) {
    model_->Publish();
    if (row >= 0 && row < model_->Count()) scrollTo(model_->index(row), QAbstractItemView::PositionAtTop);
}

} // namespace vorlen
