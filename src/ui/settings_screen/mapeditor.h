#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QTableWidget;

namespace trovix {

// MapEditor edits a catalog tab's map one mapping a row: the start of the
// paths in the catalog, and what they are on this machine. A cell is edited
// in place (double-click, F2); "Add a Mapping" (or Insert) adds a row to
// type into, "Remove" (or Delete) removes the current one. A row with an
// empty side maps nothing. The table is as tall as its rows (kFewestRows to
// kMostRows, then it scrolls). UI thread only.
class MapEditor final : public QWidget {
    Q_OBJECT

public:
    using Map = std::vector<std::pair<std::string, std::string>>;
    static constexpr int kFewestRows = 2;
    static constexpr int kMostRows = 8;

    explicit MapEditor(QWidget* parent = nullptr);

    // The rows with both sides, in their order.
    [[nodiscard]] Map entries() const;
    // Shows map; no change is reported.
    void setEntries(const Map& map);
    // Adds a row (both sides given) at the end.
    void append(const QString& from, const QString& to);

    [[nodiscard]] QTableWidget* table() const { return table_; }
    [[nodiscard]] QPushButton* button(const char* objectName) const;

signals:
    // The user added, removed or edited a mapping.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addRow_();
    void remove_();

    QTableWidget* table_;
    QPushButton* removeButton_ = nullptr;
    bool filling_ = false;
};

}  // namespace trovix
