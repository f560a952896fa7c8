#pragma once

#include <QString>
#include <QWidget>

namespace trovix {

class TabSettingsState;

// TabSettings is the settings page's editor below the row: a QWidget that
// holds its TabSettingsState, where the editor's fields and behaviour live,
// made with it and kept for the page's life. UI thread only.
class TabSettings final : public QWidget {
    Q_OBJECT

public:
    explicit TabSettings(QWidget* parent = nullptr);

    // Another tab is shown (chosen, created, or left after a deletion).
    void selectionHasChanged(const QString& name);

    [[nodiscard]] TabSettingsState* state() const { return _tabSettingsState; }

private:
    TabSettingsState* _tabSettingsState = nullptr;
};

}  // namespace trovix
