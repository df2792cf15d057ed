// The window's check lists: a model that holds each item's line bytes and one tick, and the
// view over it. The view asks only for the rows it shows, so a list of any length costs its
// bytes and a tick per item; bulk tick changes signal one change.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host_ui.h"
#include "line_list.h"

namespace vorlen {

class CheckListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CheckListModel(int itemHeight, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void Clear();
    // Appends an unticked item. Rows reach the view in batches: at the next Publish(), which
    // the event loop runs soon after the first append.
    void Append(std::string_view line);
    // Hands the appended rows to the view.
    void Publish();

    int Count() const { return static_cast<int>(items_.Size()); }
    std::string_view Line(int row) const { return items_.Text(static_cast<size_t>(row)); }
    bool Ticked(int row) const { return items_.Ticked(static_cast<size_t>(row)); }
    void SetTicked(int row, bool ticked);
    void ChangeAllTicks(TickChange change);
    // Ticks the rows, given in ascending order.
    void TickRows(const std::vector<int> &rows);
    int Find(int from, const std::function<bool(std::string_view)> &match) const;

private:
    void TicksChanged(int first, int last);

    LineList items_;
    int published_ = 0; // rows the view knows of
    bool publishQueued_ = false;
    int itemHeight_;
};

// A check list as the window's handlers and tests use it.
class CheckListView : public QListView {
    Q_OBJECT

public:
    explicit CheckListView(int itemHeight, QWidget *parent = nullptr);

    CheckListModel &Items() { return *model_; }
    const CheckListModel &Items() const { return *model_; }

    int count() const { return model_->Count(); }
    int currentRow() const;
    void setCurrentRow(int row);
    // The item's text as shown.
    QString text(int row) const;
    bool isTicked(int row) const { return model_->Ticked(row); }
    void setTicked(int row, bool ticked) { model_->SetTicked(row, ticked); }
    // The row shown at the top of the visible part; 0 for an empty list.
    int topRow() const;
    // Scrolls so that the row is the top visible one, as far as the list can scroll.
    void scrollToTop(int row);

private:
    CheckListModel *model_;
};

} // namespace vorlen
