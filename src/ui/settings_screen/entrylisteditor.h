#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace trovix {

// EntryListEditor edits a list of texts one entry a row, so that an entry
// may hold anything, commas included: the settings page's folders and
// ignore entries. Beside the list: an optional picker button (the folder
// dialog), a button that adds a typed entry, Remove, and with reordering
// Move Up and Move Down. An entry is edited in place (double-click, F2,
// Enter); Insert adds one, Delete removes the current one, Alt+Up and
// Alt+Down move it. An entry edited to nothing goes. UI thread only.
class EntryListEditor final : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString name;      // what the entries are, for the buttons' and the list's accessible texts
        QString addText;   // the button that adds a typed entry
        QString pickText;  // the picker button; empty: none
        QString pickTooltip;
        bool reorder = false;  // Move Up and Move Down
    };
    // pick asks for an entry to add (nullopt when the user cancelled).
    EntryListEditor(const Options& options, std::function<std::optional<QString>()> pick, QWidget* parent = nullptr);

    [[nodiscard]] QStringList entries() const;
    // Shows entries; no change is reported.
    void setEntries(const QStringList& entries);
    // Adds entry at the end and makes it the current one.
    void append(const QString& entry);

    [[nodiscard]] QListWidget* list() const { return list_; }
    [[nodiscard]] QPushButton* button(const char* objectName) const;

signals:
    // The user added, removed, edited or moved an entry.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addTyped_();
    void remove_();
    void move_(int by);
    void updateButtons_();

    QListWidget* list_;
    std::function<std::optional<QString>()> pick_;
    QPushButton* removeButton_ = nullptr;
    QPushButton* upButton_ = nullptr;
    QPushButton* downButton_ = nullptr;
    bool filling_ = false;
};

// A button of the column beside a list of the settings page (the list
// editors', the catalog's map): added to column, owned by owner, with the
// one width that every such button has, so that the page's lists line up.
QPushButton* addListButton(QVBoxLayout* column, QWidget* owner, const QString& text, const char* objectName,
                           const QString& description);

}  // namespace trovix
