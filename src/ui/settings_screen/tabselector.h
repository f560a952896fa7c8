#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;

namespace trovix {

// objectNames of the row's controls, so that callers and tests can find them.
inline constexpr char kTabComboName[] = "tabSelectorCombo";
inline constexpr char kCreateTabButtonName[] = "createTabButton";
inline constexpr char kNewTabNameFieldName[] = "newTabNameField";
inline constexpr char kDeleteTabButtonName[] = "deleteTabButton";

// TabSelector is the row at the top of the settings page: a QWidget with a
// QComboBox of the page's tab names (each shown by its tabLabel, the full
// name in its tooltip), "Create New Tab:" with its "New Tab Name" QLineEdit,
// and "Delete Current Tab". Kept for the page's life: refresh() gives it the
// state of a freshly made row. UI thread only.
class TabSelector final : public QWidget {
    Q_OBJECT

public:
    // onCreate gets the typed name trimmed of blanks and answers whether it
    // made the tab; a refused name stays in the field.
    TabSelector(QStringList& tabNames, std::function<void(const QString&)> onSelect,
                std::function<bool(const QString&)> onCreate, std::function<void()> onDelete,
                QWidget* parent = nullptr);

    // Shows selected as the chosen item and empties "New Tab Name".
    void refresh(const QString& selected);

    [[nodiscard]] QComboBox* comboBox() const { return combo_; }
    [[nodiscard]] QLineEdit* newTabName() const { return newTabName_; }

private:
    void create_();

    QStringList& tabNames_;
    QString selectedTab_;
    std::function<void(const QString&)> onSelect_;
    std::function<bool(const QString&)> onCreate_;
    std::function<void()> onDelete_;
    QComboBox* combo_ = nullptr;
    QLineEdit* newTabName_ = nullptr;
};

}  // namespace trovix
